#include "TestSupport.h"

#include "platform/TcpSocket.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <cstdlib>
#include <stdexcept>

namespace qmk::test {

namespace {
const char* const kVars[4] = {"QMK_MACHINE_STORE", "QMK_USER_STORE", "QMK_RUN_DIR",
                              "XDG_CACHE_HOME"};
}

TempEnv::TempEnv()
{
    if (!m_dir.isValid()) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    const QString values[4] = {path("machine.db"), path("user.db"), path("run"), path("cache")};
    for (int i = 0; i < 4; ++i) {
        m_saved[i] = qgetenv(kVars[i]);
        qputenv(kVars[i], values[i].toUtf8());
    }
}

TempEnv::~TempEnv()
{
    for (int i = 0; i < 4; ++i) {
        if (m_saved[i].isNull()) {
            qunsetenv(kVars[i]);
        } else {
            qputenv(kVars[i], m_saved[i]);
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
    return QStringLiteral(QMK_BIN_DIR "/") + name;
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
