#include "TestSupport.h"

#include "platform/Locations.h"
#include "platform/TcpSocket.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <cstdlib>
#include <stdexcept>

namespace qmk::test {

ScopedEnv::ScopedEnv(const char* name, const QByteArray& value)
    : m_name(name), m_saved(qgetenv(name)), m_wasSet(qEnvironmentVariableIsSet(name))
{
    if (value.isNull()) {
        qunsetenv(name);
    } else {
        qputenv(name, value);
    }
}

ScopedEnv::~ScopedEnv()
{
    if (m_wasSet) {
        qputenv(m_name, m_saved);
    } else {
        qunsetenv(m_name);
    }
}

TempEnv::TempEnv()
{
    if (!m_dir.isValid()) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    static_assert(Locations::overrideVariables().size() == 3, "a temporary place for each");
    m_vars[0].emplace(Locations::kMachineStoreVar, path("machine.db").toUtf8());
    m_vars[1].emplace(Locations::kUserStoreVar, path("user.db").toUtf8());
    m_vars[2].emplace(Locations::kRunDirVar, path("run").toUtf8());
    m_vars[3].emplace(Locations::kUnitDirVar, path("units").toUtf8());
    m_vars[4].emplace("XDG_CACHE_HOME", path("cache").toUtf8()); // the agent's fallback buffer
}

TempEnv::~TempEnv() = default;

QString TempEnv::path(const QString& name) const
{
    return name.isEmpty() ? m_dir.path() : m_dir.filePath(name);
}

QString TempEnv::freshDatabase(const QString& name) const
{
    const QString target = path(name);
    QFile::remove(target);
    if (!QFile::copy(QStringLiteral(QMK_EMPTY_DATABASE), target)) {
        throw std::runtime_error("cannot copy the empty database");
    }
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

QString programPath(const QString& name)
{
    return name.startsWith(QLatin1Char('/')) ? name : QStringLiteral(QMK_BIN_DIR "/") + name;
}

ProcessResult runProgram(const QString& name, const QStringList& args, int timeoutMs)
{
    QProcess p;
    p.start(programPath(name), args);
    ProcessResult r;
    if (!p.waitForStarted() || !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("did not run or did not finish");
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

QString projectVersion()
{
    return QStringLiteral(QMK_PROJECT_VERSION);
}

quint16 freePort()
{
    QString error;
    const auto s = TcpSocket::listen(QStringLiteral("127.0.0.1"), 0, &error);
    return s ? s->localPort() : 0;
}

} // namespace qmk::test
