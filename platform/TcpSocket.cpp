#include "platform/TcpSocket.h"

#include "platform/TlsSession.h"

#include <QDeadlineTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace qmk {

namespace {

QString lastError()
{
    return QString::fromLocal8Bit(strerror(errno));
}

std::optional<TcpSocket> bindAndListen(int family, const sockaddr* addr, socklen_t len,
                                       QString* error)
{
    // Non-blocking, so that accept() never hangs when a pending connection vanished between the
    // wake-up and the call; the accepted sockets are blocking all the same.
    TcpSocket s(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!s.isOpen()) {
        *error = lastError();
        return std::nullopt;
    }
    const int one = 1;
    const int zero = 0;
    // Lets a restarted listener bind its port while old connections on it are still in TIME_WAIT.
    setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (family == AF_INET6) {
        // With V6ONLY off the one socket also takes IPv4 clients, whose addresses then appear as
        // ::ffff:a.b.c.d.
        setsockopt(s.fd(), IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    }
    if (::bind(s.fd(), addr, len) != 0 || ::listen(s.fd(), SOMAXCONN) != 0) {
        *error = lastError();
        return std::nullopt;
    }
    return s;
}

// A non-blocking connect waited for until the deadline, so that a listener whose queue is full
// (its host drops the handshake) costs no more than the deadline; blocking again once made.
std::optional<TcpSocket> connectOne(const addrinfo* ai, const QDeadlineTimer& deadline,
                                    QString* error)
{
    TcpSocket s(
        ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol));
    if (!s.isOpen()) {
        *error = lastError();
        return std::nullopt;
    }
    if (::connect(s.fd(), ai->ai_addr, ai->ai_addrlen) != 0) {
        // After EINPROGRESS, and equally after EINTR, the attempt goes on in the kernel; it is
        // waited for below, not started again.
        if (errno != EINPROGRESS && errno != EINTR) {
            *error = lastError();
            return std::nullopt;
        }
        pollfd fd{s.fd(), POLLOUT, 0};
        int n;
        do {
            // The remaining time is worked out anew on each turn, so signals cannot stretch the
            // wait; once the deadline has passed it is 0 and poll only looks.
            n = ::poll(&fd, 1, deadline.isForever() ? -1 : int(deadline.remainingTime()));
        } while (n < 0 && errno == EINTR);
        if (n == 0) {
            *error = QString::fromLocal8Bit(strerror(ETIMEDOUT));
            return std::nullopt;
        }
        // Becoming writable only means that the attempt has ended; SO_ERROR tells how, with 0 for
        // a made connection.
        int soError = 0;
        socklen_t len = sizeof soError;
        if (n < 0 || getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &soError, &len) != 0) {
            *error = lastError();
            return std::nullopt;
        }
        if (soError != 0) {
            *error = QString::fromLocal8Bit(strerror(soError));
            return std::nullopt;
        }
    }
    const int flags = fcntl(s.fd(), F_GETFL);
    fcntl(s.fd(), F_SETFL, flags & ~O_NONBLOCK);
    return s;
}

} // namespace

TcpSocket::TcpSocket() = default;

TcpSocket::TcpSocket(int fd) : m_fd(fd) {}

TcpSocket::~TcpSocket()
{
    close();
}

TcpSocket::TcpSocket(TcpSocket&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_tls(std::move(other.m_tls))
{}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept
{
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_tls = std::move(other.m_tls);
    }
    return *this;
}

void TcpSocket::startTls(std::unique_ptr<tls::Session> session)
{
    m_tls = std::move(session);
}

void TcpSocket::close()
{
    m_tls.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void TcpSocket::shutdown() const
{
    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_RDWR);
    }
}

void TcpSocket::stopReading() const
{
    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_RD);
    }
}

void TcpSocket::resetOnClose() const
{
    // Lingering switched on with a time of zero makes close discard unsent data and send RST.
    const linger reset{1, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

void TcpSocket::setSendTimeout(int timeoutMs) const
{
    timeval tv{};
    // Split because tv_usec must stay below one million: 1500 ms becomes 1 s and 500000 us.
    tv.tv_sec = timeoutMs / 1000;
    tv.tv_usec = (timeoutMs % 1000) * 1000;
    setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

TcpSocket::Wait TcpSocket::waitReadable(int timeoutMs, int wakeFd) const
{
    if (m_tls) {
        return m_tls->waitReadable(timeoutMs, wakeFd);
    }
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, wakeFd >= 0 ? 2 : 1, timeoutMs);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return Wait::Error;
        }
        if (n == 0) {
            return Wait::Timeout;
        }
        return fds[1].revents != 0 && wakeFd >= 0 ? Wait::Woken : Wait::Ready;
    }
}

qsizetype TcpSocket::receive(char* buffer, qsizetype max) const
{
    if (m_tls) {
        return m_tls->receive(buffer, max);
    }
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, size_t(max), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n;
    }
}

qsizetype TcpSocket::peek(char* buffer, qsizetype max) const
{
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, size_t(max), MSG_PEEK);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n;
    }
}

bool TcpSocket::endSending() const
{
    if (m_tls) {
        return m_tls->endSending();
    }
    return ::shutdown(m_fd, SHUT_WR) == 0;
}

bool TcpSocket::sendAll(const QByteArray& data) const
{
    if (m_tls) {
        return m_tls->sendAll(data);
    }
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::send(m_fd, p, size_t(left), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

QString TcpSocket::peerAddress() const
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getpeername(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return {};
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<sockaddr_in6*>(&addr)->sin6_addr;
        // A client that came over IPv4 to an IPv6 socket has its address in the last 4 of the 16
        // bytes, which are printed in dotted form.
        if (IN6_IS_ADDR_V4MAPPED(&a)) {
            inet_ntop(AF_INET, &a.s6_addr[12], text, sizeof text);
        } else {
            inet_ntop(AF_INET6, &a, text, sizeof text);
        }
    } else if (addr.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&addr)->sin_addr, text, sizeof text);
    }
    return QString::fromLatin1(text);
}

quint16 TcpSocket::localPort() const
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return 0;
    }
    if (addr.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    }
    return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

std::optional<TcpSocket> TcpSocket::listen(const QString& address, quint16 port, QString* error)
{
    if (address.isEmpty()) {
        sockaddr_in6 any6{};
        any6.sin6_family = AF_INET6;
        any6.sin6_addr = in6addr_any;
        any6.sin6_port = htons(port);
        if (auto s =
                bindAndListen(AF_INET6, reinterpret_cast<sockaddr*>(&any6), sizeof any6, error)) {
            return s;
        }
    }
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    const QByteArray text = address.isEmpty() ? QByteArray("0.0.0.0") : address.toLatin1();
    if (inet_pton(AF_INET, text.constData(), &v4.sin_addr) != 1) {
        *error = QStringLiteral("not an IPv4 address: %1").arg(address);
        return std::nullopt;
    }
    return bindAndListen(AF_INET, reinterpret_cast<sockaddr*>(&v4), sizeof v4, error);
}

TcpSocket TcpSocket::accept() const
{
    for (;;) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        // ECONNABORTED means that the waiting client gave up, so the next one is tried. An empty
        // queue gives EAGAIN on a non-blocking listener, which ends the loop with descriptor -1.
        if (fd < 0 && (errno == EINTR || errno == ECONNABORTED)) {
            continue;
        }
        return TcpSocket(fd);
    }
}

std::optional<TcpSocket> TcpSocket::connect(const QString& host, quint16 port, QString* error,
                                            int timeoutMs)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const QByteArray service = QByteArray::number(port);
    const int rc = getaddrinfo(host.toUtf8().constData(), service.constData(), &hints, &list);
    if (rc != 0) {
        *error = QString::fromLocal8Bit(gai_strerror(rc));
        return std::nullopt;
    }
    // One deadline serves all addresses of the host: with 5000 ms, a first address that takes 3000
    // leaves 2000 for the rest.
    const QDeadlineTimer deadline =
        timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
    std::optional<TcpSocket> result;
    // Addresses are tried in the resolver's order until one connects; if none does, error keeps
    // the last one's failure.
    for (addrinfo* ai = list; ai && !result; ai = ai->ai_next) {
        result = connectOne(ai, deadline, error);
    }
    freeaddrinfo(list);
    return result;
}

} // namespace qmk
