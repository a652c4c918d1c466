#pragma once
// TLS 1.3 (GnuTLS) on a connected TcpSocket. Once a handshake has succeeded the socket carries
// the session: its waitReadable, receive, sendAll and endSending go through TLS, so that the
// code that reads and writes a connection is the same with and without it.

#include "platform/TcpSocket.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <mutex>

struct gnutls_certificate_credentials_st;
struct gnutls_session_int;

namespace qmk::tls {

// This side's certificate chain and key, and the certificates the peer's must chain to; shared
// by every session made with them, from any thread.
class Credentials {
public:
    // chainPem and keyPem: this side's certificate (the authority's after it) and key, both empty
    // for a side without one; trustedPem: the authorities the peer's certificate must chain to,
    // empty when the caller checks the peer itself. Nothing, with *error, when they cannot be
    // used.
    static std::shared_ptr<const Credentials> make(const QByteArray& chainPem,
                                                   const QByteArray& keyPem,
                                                   const QByteArray& trustedPem, QString* error);
    ~Credentials();
    Credentials(const Credentials&) = delete;
    Credentials& operator=(const Credentials&) = delete;
    gnutls_certificate_credentials_st* handle() const { return m_handle; }

private:
    Credentials() = default;
    gnutls_certificate_credentials_st* m_handle = nullptr;
};

// What a server shares among its sessions: its credentials and the key of its session tickets,
// so that a client may resume a session without a full handshake.
class ServerContext {
public:
    explicit ServerContext(std::shared_ptr<const Credentials> credentials);
    ~ServerContext();
    ServerContext(const ServerContext&) = delete;
    ServerContext& operator=(const ServerContext&) = delete;
    const Credentials& credentials() const { return *m_credentials; }
    const QByteArray& ticketKey() const { return m_ticketKey; }

private:
    std::shared_ptr<const Credentials> m_credentials;
    QByteArray m_ticketKey;
};

// What a client keeps between its connections to one server: its credentials and the last
// session's resumption data (used once, replaced by the next session's).
class ClientContext {
public:
    explicit ClientContext(std::shared_ptr<const Credentials> credentials, bool resume = true);
    const Credentials& credentials() const { return *m_credentials; }
    bool resumes() const { return m_resume; }
    QByteArray takeResumption();
    void keepResumption(QByteArray data);

private:
    std::shared_ptr<const Credentials> m_credentials;
    const bool m_resume;
    std::mutex m_mutex;
    QByteArray m_resumption;
};

class Session {
public:
    // The server's handshake on socket, within timeoutMs; the peer is asked for a certificate
    // but need not give one. On success the socket carries the session.
    static bool accept(TcpSocket& socket, const ServerContext& context, int timeoutMs,
                       QString* error);
    // The client's handshake; the caller checks the server's certificates (peerCertificates).
    static bool connect(TcpSocket& socket, ClientContext& context, int timeoutMs, QString* error);

    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The peer's certificates as it sent them (DER), its own first; none when it gave none.
    QList<QByteArray> peerCertificates() const;
    // Whether the handshake resumed an earlier session.
    bool resumed() const;

    // The socket's calls (see TcpSocket), through the session.
    TcpSocket::Wait waitReadable(int timeoutMs, int wakeFd);
    qsizetype receive(char* buffer, qsizetype max);
    bool sendAll(const QByteArray& data);
    bool endSending();

private:
    Session(int fd, gnutls_session_int* session, ClientContext* client);
    // Reads what one record brings into m_plain without waiting; false when a record is not
    // complete yet.
    bool fill(bool wait);
    void keepResumption();
    static long pull(void* self, void* data, size_t size);
    static long push(void* self, const void* data, size_t size);
    static int pullTimeout(void* self, unsigned int ms);

    int m_fd;
    gnutls_session_int* m_session;
    ClientContext* m_client; // a client's, for the next session's resumption
    bool m_resumptionKept = false;
    bool m_waiting = true; // reads may wait (false while waitReadable looks)
    QByteArray m_plain;    // received, not yet taken
    bool m_ended = false;  // the peer ended its sending (close_notify)
    bool m_failed = false; // the connection failed, or the peer cut it short
};

} // namespace qmk::tls
