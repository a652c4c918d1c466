/*
 * Opens a folder after checking its type, owner and write permissions, then opens, replaces and
 * removes files relative to that descriptor. A folder that fails a check comes back with
 * descriptor -1, so later file calls on it fail and callers need not test isOpen first. UniqueFd
 * closes each descriptor on every return path. replaceFile builds on openFile and writeAll.
 */
#include "agent/PrivateFolder.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qmk::agent {

// The descriptor held until now is closed by reset, and the source is left at -1, so its
// destructor closes nothing.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other) {
        reset(other.release());
    }
    return *this;
}

int UniqueFd::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

// fd must not be the descriptor already held: that would be closed and its number kept.
void UniqueFd::reset(int fd)
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = fd;
}

// On false a first part of the data may already be in the file; undoing that is up to the caller,
// as BufferFile::append does by truncating.
bool writeAll(int fd, const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

PrivateFolder PrivateFolder::open(const QString& parent, const QString& name, bool create)
{
    PrivateFolder folder;
    if (!parent.startsWith(QLatin1Char('/'))) {
        return folder; // an empty or relative path would put the buffer who knows where
    }
    const UniqueFd parentFd(
        ::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd.valid()) {
        return folder;
    }
    const QByteArray child = QFile::encodeName(name);
    // The result is ignored because an existing folder is fine, and any other failure shows when
    // the folder is opened below.
    if (create) {
        (void)mkdirat(parentFd.get(), child.constData(), 0700);
    }
    // O_DIRECTORY and O_NOFOLLOW: a FIFO, file or symbolic link planted under the name is
    // refused at once, without blocking.
    UniqueFd fd(openat(parentFd.get(), child.constData(),
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // The checks look at the opened descriptor, not at the name again, so they hold for the very
    // folder that is used. Mode 0755 passes, 0775 does not.
    struct stat st {};
    if (!fd.valid() || fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return folder;
    }
    folder.m_fd = std::move(fd);
    folder.m_path = parent + QLatin1Char('/') + name;
    return folder;
}

QString PrivateFolder::filePath(const char* name) const
{
    return m_path + QLatin1Char('/') + QLatin1String(name);
}

UniqueFd PrivateFolder::openFile(const char* name, int flags) const
{
    UniqueFd fd(openat(m_fd.get(), name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    struct stat st {};
    if (!fd.valid() || fstat(fd.get(), &st) != 0) {
        return UniqueFd();
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        errno = EPERM;
        return UniqueFd();
    }
    // O_NONBLOCK was wanted for the open alone. Reading the flags first keeps the others, such as
    // O_APPEND, which BufferFile::append depends on.
    const int fl = fcntl(fd.get(), F_GETFL);
    if (fl < 0 || fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK) != 0) {
        return UniqueFd();
    }
    return fd;
}

bool PrivateFolder::removeFile(const char* name) const
{
    // A file that is already gone counts as removed.
    return unlinkat(m_fd.get(), name, 0) == 0 || errno == ENOENT;
}

bool PrivateFolder::replaceFile(const char* name, const QByteArray& data) const
{
    // The new file lies in the same folder, as a rename works only within one file system. A
    // leftover from an interrupted run is deleted first, or O_EXCL would refuse the name. fsync
    // comes before the rename so that a crash cannot leave the final name on content that never
    // reached the disk.
    const QByteArray temp = QByteArray(name) + ".new";
    (void)unlinkat(m_fd.get(), temp.constData(), 0);
    const UniqueFd fd = openFile(temp.constData(), O_WRONLY | O_CREAT | O_EXCL);
    if (!fd.valid() || !writeAll(fd.get(), data) || fsync(fd.get()) != 0 ||
        renameat(m_fd.get(), temp.constData(), m_fd.get(), name) != 0) {
        (void)unlinkat(m_fd.get(), temp.constData(), 0);
        return false;
    }
    return true;
}

} // namespace qmk::agent
