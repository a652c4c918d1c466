#include "shared/EnrolmentFiles.h"

#include "shared/PrintRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qmk::enrolment {

namespace {

bool fail(QString* error, const QString& path, int code)
{
    if (error) {
        *error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code)));
    }
    return false;
}

} // namespace

bool makeFolder(const QString& folder, QString* error)
{
    const QByteArray path = QFile::encodeName(folder);
    if (QFileInfo(folder).isDir()) {
        return true;
    }
    if (!QDir().mkpath(QFileInfo(folder).path()) ||
        (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)) {
        return fail(error, folder, errno);
    }
    struct stat parent {};
    if (geteuid() == 0 &&
        ::stat(QFile::encodeName(QFileInfo(folder).path()).constData(), &parent) == 0 &&
        ::chown(path.constData(), parent.st_uid, parent.st_gid) != 0) {
        return fail(error, folder, errno);
    }
    return true;
}

int openOwnedLike(const QString& path, int flags, unsigned mode)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, mode);
    struct stat folder {};
    if (fd >= 0 && geteuid() == 0 &&
        ::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &folder) == 0) {
        (void)!::fchown(fd, folder.st_uid, folder.st_gid);
    }
    return fd;
}

bool writeFile(const QString& path, const QByteArray& bytes, unsigned mode, QString* error)
{
    const QFileInfo info(path);
    struct stat folder {};
    if (::stat(QFile::encodeName(info.path()).constData(), &folder) != 0) {
        return fail(error, info.path(), errno);
    }
    const QByteArray temporary = QFile::encodeName(path + QStringLiteral(".new"));
    ::unlink(temporary.constData());
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        return fail(error, path, errno);
    }
    bool written = ::fchmod(fd, mode) == 0 &&
                   (geteuid() != 0 || ::fchown(fd, folder.st_uid, folder.st_gid) == 0);
    for (qsizetype done = 0; written && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        written = n > 0;
        done += n;
    }
    const int code = errno;
    written = written && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        const int failure = written ? errno : code;
        ::unlink(temporary.constData());
        return fail(error, path, failure);
    }
    return true;
}

std::optional<QByteArray> readFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) {
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        }
        return std::nullopt;
    }
    return file.readAll();
}

QString recordComputerName(const QString& hostName)
{
    return record::name(record::nameField(hostName, record::kComputerName.width),
                        {1, record::kComputerName.width});
}

bool sameComputer(const QString& a, const QString& b)
{
    const auto fold = [](QString s) {
        for (QChar& c : s) {
            if (c >= u'A' && c <= u'Z') {
                c = QChar(c.unicode() + (u'a' - u'A'));
            }
        }
        return s;
    };
    return !a.isEmpty() && fold(a) == fold(b);
}

} // namespace qmk::enrolment
