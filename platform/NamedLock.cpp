/*
 * Holds an flock() on one file per lock name in the run folder. tryAcquire() and acquireWait()
 * differ only in whether acquire() waits; it keeps the locked descriptor in m_fd, which from then
 * on stands for the lock, until release() or the destructor closes it. The lock file itself stays
 * on disk.
 */
#include "platform/NamedLock.h"

#include "platform/Locations.h"

#include <QFile>
#include <cerrno>
#include <cstring>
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
    // Acquiring again is no second lock: nothing is counted, and one release() frees it.
    if (m_fd >= 0) {
        return Result::Acquired;
    }
    const QString dir = Locations::runDir(&m_error);
    if (dir.isEmpty()) {
        return Result::Failed;
    }
    const QString file = dir + QLatin1Char('/') + m_name + QStringLiteral(".lock");
    const int fd =
        open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_error =
            QStringLiteral("cannot open %1: %2").arg(file, QString::fromLocal8Bit(strerror(errno)));
        return Result::Failed;
    }
    int rc;
    // A signal can interrupt a waiting flock(), so the call is repeated.
    do {
        rc = flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // errno is read before close(), which may change it.
        const bool busy = errno == EWOULDBLOCK;
        if (!busy) {
            m_error = QStringLiteral("cannot lock %1: %2")
                          .arg(file, QString::fromLocal8Bit(strerror(errno)));
        }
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
