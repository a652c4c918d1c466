#pragma once
// Blocking TCP sockets in a small owning wrapper.

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <utility>

namespace qmk {

namespace tls {
class Session;
}

class TcpSocket {
public:
    enum class Wait { Ready, Timeout, Woken, Error };

    TcpSocket();
    explicit TcpSocket(int fd);
    ~TcpSocket();
    TcpSocket(TcpSocket&& other) noexcept;
    TcpSocket& operator=(TcpSocket&& other) noexcept;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    int fd() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    void close();
    // Gives up the descriptor to the caller, who closes it; the socket is closed after.
    int release() { return std::exchange(m_fd, -1); }
    // Ends both directions without giving up the descriptor: a thread blocked on it wakes.
    void shutdown() const;
    // Ends receiving only: a thread waiting to read wakes and reads the end of the stream, and
    // the peer is told nothing (no FIN), so that the owner can still reset the connection.
    void stopReading() const;
    // The close that follows ends the connection with a reset instead of an orderly FIN: the
    // peer learns that what it sent was not all taken.
    void resetOnClose() const;
    // Every send gives up after timeoutMs without progress (0: waits as long as it takes).
    void setSendTimeout(int timeoutMs) const;

    // Waits until the socket can be read (data, end of stream or error), the timeout passes, or
    // wakeFd (when not -1) becomes readable.
    Wait waitReadable(int timeoutMs, int wakeFd = -1) const;
    // Bytes received (at most max); 0 when the peer has closed, -1 on error.
    qsizetype receive(char* buffer, qsizetype max) const;
    // The bytes waiting on the connection itself (at most max), left to be received, as receive
    // gives them before any TLS.
    qsizetype peek(char* buffer, qsizetype max) const;
    // Sends all of data; false when the connection fails part-way.
    bool sendAll(const QByteArray& data) const;
    // Ends the sending side (the peer reads the end of the stream); false on error.
    bool endSending() const;
    // The peer's address as text (an IPv4 address seen through IPv6 in its IPv4 form); "" when
    // unknown.
    QString peerAddress() const;
    // The local port of a bound socket; 0 when unknown.
    quint16 localPort() const;

    // A listening socket on port; address empty means every local address (IPv6 and IPv4).
    static std::optional<TcpSocket> listen(const QString& address, quint16 port, QString* error);
    // Accepts one waiting connection from a listening socket (a blocking socket); an invalid
    // socket, with errno set, when there is none or on error.
    TcpSocket accept() const;
    // Connects to host (name or address) and port, giving up when timeoutMs (-1: no limit) has
    // passed; the name lookup is not part of the limit. The socket it gives is blocking.
    static std::optional<TcpSocket> connect(const QString& host, quint16 port, QString* error,
                                            int timeoutMs = -1);

    // From a successful handshake on: the connection carries TLS, and waitReadable, receive,
    // sendAll and endSending go through the session (tls/TlsSession.h).
    void startTls(std::unique_ptr<tls::Session> session);
    tls::Session* tls() const { return m_tls.get(); }

private:
    int m_fd = -1;
    std::unique_ptr<tls::Session> m_tls;
};

} // namespace qmk
