#include "retriever/TConsoleSocket.h"

#include "retriever/Sessions.h"

#include <QByteArray>

namespace qmk {

namespace {

// Receives one message after waiting up to timeoutMs; nothing when the wait ran out, the peer
// closed or the receive failed. The text ends at its first zero byte.
std::optional<QByteArray> receiveMessage(const TcpSocket& socket, int timeoutMs)
{
    if (socket.waitReadable(timeoutMs) != TcpSocket::Wait::Ready) {
        return std::nullopt;
    }
    char buffer[1000];
    const qsizetype n = socket.receive(buffer, sizeof buffer);
    if (n <= 0) {
        return std::nullopt;
    }
    const QByteArray bytes(buffer, n);
    const qsizetype zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.left(zero);
}

} // namespace

TConsoleSocket::TConsoleSocket(TcpSocket& socket, const std::atomic<bool>& terminated,
                               DatabaseLock& lock)
    : TServerClientThread(socket, terminated), m_lock(lock)
{}

void TConsoleSocket::ClientExecute()
{
    const int timeout = sessionTimeoutMs();
    while (!Terminated) {
        const auto request = receiveMessage(ClientSocket, timeout);
        if (!request) {
            break;
        }
        if (request->left(6).compare("DBREAD", Qt::CaseInsensitive) != 0) {
            ClientSocket.sendAll("NG\n");
            break;
        }
        std::unique_lock held(m_lock);
        if (Terminated || !ClientSocket.sendAll("OK\n")) {
            break;
        }
        // Any message of one byte or more releases the lock; so do silence and a close.
        if (!receiveMessage(ClientSocket, timeout)) {
            break;
        }
    }
    ClientSocket.shutdown();
}

} // namespace qmk
