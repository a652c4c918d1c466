#include "TestSupport.h"

#include "platform/Locations.h"
#include "platform/TcpSocket.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <cstdlib>
#include <stdexcept>

namespace qmk::test {

namespace {
// Every location a program may touch, each to its place in the temporary folder.
const struct {
    const char* var;
    const char* name;
} kPlaceVars[TempEnv::kPlaces] = {
    {Locations::kMachineStoreVar, "machine.db"},
    {Locations::kUserStoreVar, "user.db"},
    {Locations::kRunDirVar, "run"},
    {Locations::kUnitDirVar, "units"},
};
} // namespace

TempEnv::TempEnv()
{
    if (!m_dir.isValid()) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    static_assert(Locations::overrideVariables().size() == 3, "a temporary place for each");
    for (int i = 0; i < kPlaces; ++i) {
        m_saved[i] = qgetenv(kPlaceVars[i].var);
        qputenv(kPlaceVars[i].var, path(QLatin1String(kPlaceVars[i].name)).toUtf8());
    }
}

TempEnv::~TempEnv()
{
    for (int i = 0; i < kPlaces; ++i) {
        if (m_saved[i].isNull()) {
            qunsetenv(kPlaceVars[i].var);
        } else {
            qputenv(kPlaceVars[i].var, m_saved[i]);
        }
    }
}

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

quint16 freePort()
{
    QString error;
    const auto s = TcpSocket::listen(QStringLiteral("127.0.0.1"), 0, &error);
    return s ? s->localPort() : 0;
}

} // namespace qmk::test
