#include "agent/BufferFile.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qmk {

namespace {

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

BufferFile::BufferFile(const QString& folder) : m_path(folder + QStringLiteral("/ErData.dat")) {}

bool BufferFile::append(const QList<QByteArray>& lines) const
{
    QByteArray data;
    for (const QByteArray& line : lines) {
        data += line + '\n';
    }
    const Fd fd(::open(QFile::encodeName(m_path).constData(),
                       O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat st {};
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    ssize_t written;
    do {
        written = ::write(fd.get(), data.constData(), size_t(data.size()));
    } while (written < 0 && errno == EINTR);
    if (written == data.size()) {
        return true;
    }
    // A part-written line would run into the next one: take it back.
    if (written > 0) {
        (void)!ftruncate(fd.get(), st.st_size);
    }
    return false;
}

std::optional<QList<QByteArray>> BufferFile::readLines() const
{
    const Fd fd(::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        return std::nullopt;
    }
    QFile f;
    if (!f.open(fd.get(), QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray all = f.readAll();
    QList<QByteArray> lines;
    for (const QByteArray& line : all.split('\n')) {
        if (!line.isEmpty()) {
            lines << line.left(255);
        }
    }
    return lines;
}

bool BufferFile::remove() const
{
    return QFile::remove(m_path);
}

} // namespace qmk
