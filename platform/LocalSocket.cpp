/*
 * Opens, finds and questions Unix domain sockets by file path. listen and connect share address()
 * to build the socket address and return the descriptor in a TcpSocket, and peerCredentials asks
 * the kernel who is at the other end.
 */
#include "platform/LocalSocket.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qmk::localsocket {

namespace {

// The address of path; false when it is too long for one.
bool address(const QString& path, sockaddr_un* addr)
{
    const QByteArray bytes = QFile::encodeName(path);
    // A name as long as sun_path is refused too, because one byte must stay for the closing zero
    // that the cleared structure supplies. An empty name is refused with the same errno.
    if (bytes.isEmpty() || size_t(bytes.size()) >= sizeof addr->sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    *addr = {};
    addr->sun_family = AF_UNIX;
    std::memcpy(addr->sun_path, bytes.constData(), size_t(bytes.size()));
    return true;
}

} // namespace

std::optional<TcpSocket> listen(const QString& path, QString* error)
{
    sockaddr_un addr;
    // Non-blocking like the TCP listeners; accepted sockets are blocking.
    TcpSocket s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const QByteArray file = QFile::encodeName(path);
    // The steps run in this order and stop at the first failure, whose errno goes into the
    // message. bind fails on an existing file, hence the unlink; chmod precedes listen because
    // connections are refused until then.
    const bool ok = address(path, &addr) && s.isOpen() &&
                    (::unlink(file.constData()) == 0 || errno == ENOENT) &&
                    ::bind(s.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
                    ::chmod(file.constData(), 0660) == 0 && ::listen(s.fd(), SOMAXCONN) == 0;
    if (!ok) {
        *error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return std::nullopt;
    }
    return s;
}

TcpSocket connect(const QString& path)
{
    sockaddr_un addr;
    if (!address(path, &addr)) {
        return {};
    }
    TcpSocket s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.isOpen()) {
        return {};
    }
    int rc;
    do {
        rc = ::connect(s.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? std::move(s) : TcpSocket();
}

bool exists(const QString& path)
{
    // stat follows links, so a link to a socket counts. A socket file whose listener is gone
    // counts as well.
    struct stat st {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 &&
           S_ISSOCK(st.st_mode);
}

std::optional<PeerCredentials> peerCredentials(const TcpSocket& socket)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(socket.fd(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.pid == 0) {
        return std::nullopt;
    }
    PeerCredentials peer{cred.uid, cred.gid, {}};
    std::vector<gid_t> groups(64);
    for (;;) {
        len = socklen_t(groups.size() * sizeof(gid_t));
        if (getsockopt(socket.fd(), SOL_SOCKET, SO_PEERGROUPS, groups.data(), &len) == 0) {
            groups.resize(len / sizeof(gid_t));
            break;
        }
        if (errno != ERANGE) {
            return std::nullopt;
        }
        // On ERANGE the kernel has put the size it needs into len. For 100 groups the first try
        // with 64 fails with len 400, the list grows to 101, and the next try succeeds and trims
        // it to 100.
        groups.resize(len / sizeof(gid_t) + 1);
    }
    peer.groups = std::move(groups);
    return peer;
}

} // namespace qmk::localsocket
