#include "platform/Journal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qmk::journal {

namespace {

void field(QByteArray& out, const QByteArray& name, const QByteArray& value)
{
    if (!value.contains('\n')) {
        out += name + '=' + value + '\n';
        return;
    }
    out += name + '\n';
    quint64 size = quint64(value.size());
    for (int i = 0; i < 8; ++i) {
        out += char(size & 0xff);
        size >>= 8;
    }
    out += value + '\n';
}

// Whether stderr is the stream systemd connected to the journal.
bool stderrIsJournal()
{
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    struct stat st {};
    if (stream.isEmpty() || ::fstat(STDERR_FILENO, &st) != 0) {
        return false;
    }
    return stream ==
           QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino));
}

// The journal's socket: QMK_JOURNAL_SOCKET (tests), else systemd's.
QByteArray socketPath()
{
    const QByteArray path = qgetenv("QMK_JOURNAL_SOCKET");
    return path.isEmpty() ? QByteArray("/run/systemd/journal/socket") : path;
}

bool sendDatagram(const QByteArray& datagram)
{
    static const bool journal = stderrIsJournal();
    if (!journal) {
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = socketPath();
    std::memcpy(address.sun_path, path.constData(),
                std::min(size_t(path.size()), sizeof address.sun_path - 1));
    const bool sent =
        ::sendto(fd, datagram.constData(), size_t(datagram.size()), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&address), sizeof address) == datagram.size();
    ::close(fd);
    return sent;
}

} // namespace

QByteArray entry(Priority priority, const char* identifier, const QString& message,
                 const Fields& fields)
{
    QByteArray out;
    field(out, "MESSAGE", message.toUtf8());
    field(out, "PRIORITY", QByteArray::number(int(priority)));
    field(out, "SYSLOG_IDENTIFIER", identifier);
    for (const auto& [name, value] : fields) {
        field(out, name, value.toUtf8());
    }
    return out;
}

void send(Priority priority, const char* identifier, const QString& message, const Fields& fields)
{
    // A datagram the journal does not take (too large, the socket gone) goes to stderr instead.
    if (!sendDatagram(entry(priority, identifier, message, fields))) {
        std::fprintf(stderr, "%s: %s\n", identifier, qPrintable(message));
    }
}

} // namespace qmk::journal
