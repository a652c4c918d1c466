#include "platform/NamedLock.h"

#include <QDir>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qmk {

NamedLock::NamedLock(QString name) : m_name(std::move(name)) {}

NamedLock::~NamedLock()
{
    release();
}

QString NamedLock::runDir()
{
    QString dir = qEnvironmentVariable("QMK_RUN_DIR");
    if (dir.isEmpty()) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        dir = runtime.isEmpty() ? QStringLiteral("/tmp/quillmark-%1").arg(getuid())
                                : runtime + QStringLiteral("/quillmark");
    }
    const QByteArray path = QFile::encodeName(dir);
    if (!QDir().mkpath(dir)) {
        return {};
    }
    // A folder in a shared place must be our own, or another user could hold our locks.
    struct stat st {};
    if (lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        return {};
    }
    chmod(path.constData(), 0700);
    return dir;
}

NamedLock::Result NamedLock::tryAcquire()
{
    return acquire(false);
}

NamedLock::Result NamedLock::acquireWait()
{
    return acquire(true);
}

NamedLock::Result NamedLock::acquire(bool wait)
{
    if (m_fd >= 0) {
        return Result::Acquired;
    }
    const QString dir = runDir();
    if (dir.isEmpty()) {
        return Result::Failed;
    }
    const QByteArray file = QFile::encodeName(dir + QLatin1Char('/') + m_name + ".lock");
    const int fd = open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return Result::Failed;
    }
    int rc;
    do {
        rc = flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const bool busy = errno == EWOULDBLOCK;
        close(fd);
        return busy ? Result::Busy : Result::Failed;
    }
    m_fd = fd;
    return Result::Acquired;
}

void NamedLock::release()
{
    if (m_fd >= 0) {
        flock(m_fd, LOCK_UN);
        close(m_fd);
        m_fd = -1;
    }
}

} // namespace qmk
