#include "platform/TlsSession.h"

#include <QDeadlineTimer>
#include <cerrno>
#include <gnutls/gnutls.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace qmk::tls {

namespace {

// TLS 1.3 only: both ends are ours, and it allows a sender to end its side (close_notify) and
// still read the answer.
constexpr const char* kPriorities = "NORMAL:-VERS-ALL:+VERS-TLS1.3";
constexpr qsizetype kRecordBytes = 16384;

bool failed(QString* error, const QString& what, int rc)
{
    if (error) {
        *error = QStringLiteral("%1: %2").arg(what, QLatin1String(gnutls_strerror(rc)));
    }
    return false;
}

gnutls_datum_t datum(const QByteArray& bytes)
{
    return {reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.constData())),
            unsigned(bytes.size())};
}

// The handshake, repeated while the library asks for it; its result. From here on the
// connection's writes go out as they are made: waiting to gather small writes (Nagle) would hold
// each flight of the handshake for the peer's delayed acknowledgement.
int handshake(gnutls_session_t session, int fd)
{
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    int rc;
    do {
        rc = gnutls_handshake(session);
    } while (rc < 0 && gnutls_error_is_fatal(rc) == 0);
    return rc;
}

} // namespace

std::shared_ptr<const Credentials> Credentials::make(const QByteArray& chainPem,
                                                     const QByteArray& keyPem,
                                                     const QByteArray& trustedPem, QString* error)
{
    std::shared_ptr<Credentials> c(new Credentials);
    int rc = gnutls_certificate_allocate_credentials(&c->m_handle);
    if (rc < 0) {
        failed(error, QStringLiteral("credentials"), rc);
        return nullptr;
    }
    if (!chainPem.isEmpty()) {
        const gnutls_datum_t chain = datum(chainPem);
        const gnutls_datum_t key = datum(keyPem);
        rc = gnutls_certificate_set_x509_key_mem(c->m_handle, &chain, &key, GNUTLS_X509_FMT_PEM);
        if (rc < 0) {
            failed(error, QStringLiteral("certificate and key"), rc);
            return nullptr;
        }
    }
    if (!trustedPem.isEmpty()) {
        const gnutls_datum_t trusted = datum(trustedPem);
        rc = gnutls_certificate_set_x509_trust_mem(c->m_handle, &trusted, GNUTLS_X509_FMT_PEM);
        if (rc <= 0) {
            failed(error, QStringLiteral("trusted certificates"),
                   rc < 0 ? rc : GNUTLS_E_NO_CERTIFICATE_FOUND);
            return nullptr;
        }
    }
    return c;
}

Credentials::~Credentials()
{
    if (m_handle) {
        gnutls_certificate_free_credentials(m_handle);
    }
}

ServerContext::ServerContext(std::shared_ptr<const Credentials> credentials)
    : m_credentials(std::move(credentials))
{
    gnutls_datum_t key{};
    if (gnutls_session_ticket_key_generate(&key) >= 0) {
        m_ticketKey = QByteArray(reinterpret_cast<const char*>(key.data), qsizetype(key.size));
        gnutls_memset(key.data, 0, key.size);
        gnutls_free(key.data);
    }
}

ServerContext::~ServerContext()
{
    m_ticketKey.fill('\0');
}

ClientContext::ClientContext(std::shared_ptr<const Credentials> credentials, bool resume)
    : m_credentials(std::move(credentials)), m_resume(resume)
{}

QByteArray ClientContext::takeResumption()
{
    std::lock_guard guard(m_mutex);
    return std::exchange(m_resumption, {});
}

void ClientContext::keepResumption(QByteArray data)
{
    std::lock_guard guard(m_mutex);
    m_resumption = std::move(data);
}

Session::Session(int fd, gnutls_session_t session, ClientContext* client)
    : m_fd(fd), m_session(session), m_client(client)
{
    gnutls_transport_set_ptr(m_session, this);
    gnutls_transport_set_pull_function(m_session, pull);
    gnutls_transport_set_push_function(m_session, push);
    gnutls_transport_set_pull_timeout_function(m_session, pullTimeout);
}

Session::~Session()
{
    gnutls_deinit(m_session);
}

bool Session::accept(TcpSocket& socket, const ServerContext& context, int timeoutMs, QString* error)
{
    gnutls_session_t s = nullptr;
    int rc = gnutls_init(&s, GNUTLS_SERVER);
    if (rc < 0) {
        return failed(error, QStringLiteral("TLS"), rc);
    }
    std::unique_ptr<Session> session(new Session(socket.fd(), s, nullptr));
    const gnutls_datum_t ticketKey = datum(context.ticketKey());
    if ((rc = gnutls_priority_set_direct(s, kPriorities, nullptr)) < 0 ||
        (rc = gnutls_credentials_set(s, GNUTLS_CRD_CERTIFICATE, context.credentials().handle())) <
            0 ||
        (!context.ticketKey().isEmpty() &&
         (rc = gnutls_session_ticket_enable_server(s, &ticketKey)) < 0)) {
        return failed(error, QStringLiteral("TLS"), rc);
    }
    gnutls_certificate_server_set_request(s, GNUTLS_CERT_REQUEST);
    gnutls_handshake_set_timeout(s, unsigned(std::max(1, timeoutMs)));
    if ((rc = handshake(s, socket.fd())) < 0) {
        return failed(error, QStringLiteral("TLS handshake"), rc);
    }
    socket.startTls(std::move(session));
    return true;
}

bool Session::connect(TcpSocket& socket, ClientContext& context, int timeoutMs, QString* error)
{
    gnutls_session_t s = nullptr;
    int rc = gnutls_init(&s, GNUTLS_CLIENT);
    if (rc < 0) {
        return failed(error, QStringLiteral("TLS"), rc);
    }
    std::unique_ptr<Session> session(new Session(socket.fd(), s, &context));
    if ((rc = gnutls_priority_set_direct(s, kPriorities, nullptr)) < 0 ||
        (rc = gnutls_credentials_set(s, GNUTLS_CRD_CERTIFICATE, context.credentials().handle())) <
            0) {
        return failed(error, QStringLiteral("TLS"), rc);
    }
    if (context.resumes()) {
        const QByteArray resumption = context.takeResumption();
        if (!resumption.isEmpty()) {
            gnutls_session_set_data(s, resumption.constData(), size_t(resumption.size()));
        }
    }
    gnutls_handshake_set_timeout(s, unsigned(std::max(1, timeoutMs)));
    if ((rc = handshake(s, socket.fd())) < 0) {
        return failed(error, QStringLiteral("TLS handshake"), rc);
    }
    socket.startTls(std::move(session));
    return true;
}

QList<QByteArray> Session::peerCertificates() const
{
    QList<QByteArray> list;
    unsigned count = 0;
    const gnutls_datum_t* certs = gnutls_certificate_get_peers(m_session, &count);
    for (unsigned i = 0; certs && i < count; ++i) {
        list << QByteArray(reinterpret_cast<const char*>(certs[i].data), qsizetype(certs[i].size));
    }
    return list;
}

bool Session::resumed() const
{
    return gnutls_session_is_resumed(m_session) != 0;
}

long Session::pull(void* self, void* data, size_t size)
{
    auto* s = static_cast<Session*>(self);
    for (;;) {
        const ssize_t n = ::recv(s->m_fd, data, size, s->m_waiting ? 0 : MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            gnutls_transport_set_errno(s->m_session, errno == EWOULDBLOCK ? EAGAIN : errno);
        }
        return long(n);
    }
}

long Session::push(void* self, const void* data, size_t size)
{
    auto* s = static_cast<Session*>(self);
    for (;;) {
        const ssize_t n = ::send(s->m_fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // A send timeout (SO_SNDTIMEO) is a failure, not a wait to repeat.
            gnutls_transport_set_errno(s->m_session, errno == EAGAIN ? EIO : errno);
        }
        return long(n);
    }
}

int Session::pullTimeout(void* self, unsigned int ms)
{
    auto* s = static_cast<Session*>(self);
    pollfd fd{s->m_fd, POLLIN, 0};
    const int timeout = ms == GNUTLS_INDEFINITE_TIMEOUT ? -1 : int(std::min(ms, 1u << 30));
    for (;;) {
        const int n = ::poll(&fd, 1, timeout);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n;
    }
}

void Session::keepResumption()
{
    if (!m_client || m_resumptionKept || !m_client->resumes() ||
        (gnutls_session_get_flags(m_session) & GNUTLS_SFLAGS_SESSION_TICKET) == 0) {
        return;
    }
    gnutls_datum_t data{};
    if (gnutls_session_get_data2(m_session, &data) >= 0) {
        m_client->keepResumption(
            QByteArray(reinterpret_cast<const char*>(data.data), qsizetype(data.size)));
        gnutls_free(data.data);
    }
    m_resumptionKept = true;
}

bool Session::fill(bool wait)
{
    char buffer[kRecordBytes];
    m_waiting = wait;
    ssize_t n;
    do {
        n = gnutls_record_recv(m_session, buffer, sizeof buffer);
    } while (wait && (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED));
    m_waiting = true;
    if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) {
        return false;
    }
    if (n > 0) {
        m_plain.append(buffer, qsizetype(n));
        keepResumption();
    } else if (n == 0) {
        m_ended = true;
    } else {
        m_failed = true;
    }
    return true;
}

TcpSocket::Wait Session::waitReadable(int timeoutMs, int wakeFd)
{
    const QDeadlineTimer deadline(timeoutMs < 0 ? -1 : timeoutMs);
    for (;;) {
        if (!m_plain.isEmpty() || m_ended || m_failed ||
            gnutls_record_check_pending(m_session) > 0) {
            return TcpSocket::Wait::Ready;
        }
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int n = ::poll(fds, wakeFd >= 0 ? 2 : 1,
                             deadline.isForever() ? -1 : int(deadline.remainingTime()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return TcpSocket::Wait::Error;
        }
        if (n == 0) {
            return TcpSocket::Wait::Timeout;
        }
        if (wakeFd >= 0 && fds[1].revents != 0) {
            return TcpSocket::Wait::Woken;
        }
        // Bytes came: ready once they complete a record (a part of one waits for the rest).
        fill(false);
    }
}

qsizetype Session::receive(char* buffer, qsizetype max)
{
    if (m_plain.isEmpty() && !m_ended && !m_failed) {
        fill(true);
    }
    if (!m_plain.isEmpty()) {
        const qsizetype n = std::min(max, m_plain.size());
        std::copy_n(m_plain.constData(), n, buffer);
        m_plain.remove(0, n);
        return n;
    }
    return m_failed ? -1 : 0;
}

bool Session::sendAll(const QByteArray& data)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n =
            gnutls_record_send(m_session, p, size_t(std::min<qsizetype>(left, kRecordBytes)));
        if (n == GNUTLS_E_INTERRUPTED) {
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

bool Session::endSending()
{
    int rc;
    do {
        rc = gnutls_bye(m_session, GNUTLS_SHUT_WR);
    } while (rc == GNUTLS_E_INTERRUPTED);
    return rc >= 0 && ::shutdown(m_fd, SHUT_WR) == 0;
}

} // namespace qmk::tls
