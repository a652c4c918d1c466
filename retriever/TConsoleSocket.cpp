#include "retriever/TConsoleSocket.h"

#include "retriever/Sessions.h"
#include "shared/ConsoleLockClient.h"
#include "shared/db/WriteLock.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <optional>

namespace qmk::retriever {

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

// Waits up to timeoutMs for the console's next message, renewing the database's lock meanwhile;
// false when none came (silence, a close).
bool awaitRelease(const TcpSocket& socket, ExclusiveWriteLock& lock, int timeoutMs)
{
    const int slice = lock.renewIntervalMs();
    QElapsedTimer waited;
    waited.start();
    bool lost = false;
    for (;;) {
        const qint64 left = timeoutMs - waited.elapsed();
        if (left <= 0) {
            return false;
        }
        const int wait = slice > 0 ? int(std::min<qint64>(slice, left)) : int(left);
        if (socket.waitReadable(wait) == TcpSocket::Wait::Ready) {
            return receiveMessage(socket, 0).has_value();
        }
        try {
            lock.renew();
        } catch (const std::exception& e) {
            if (!lost) {
                // The database ended the session (its lease ran out while this server stood
                // still): the other servers write again; this one still holds its own writes.
                std::fprintf(stderr,
                             "qmkRetriever: the console lock on the database was lost: %s\n",
                             e.what());
                lost = true;
            }
        }
    }
}

// The request's word, compared without regard to letter case; anything may follow it.
const QByteArrayView kWord = QByteArrayView(consolelock::kRequest).chopped(1);

} // namespace

TConsoleSocket::TConsoleSocket(TcpSocket& socket, const std::atomic<bool>& terminated,
                               DatabaseLock& lock, const QString& databasePath)
    : TServerClientThread(socket, terminated), m_lock(lock), m_databasePath(databasePath)
{}

void TConsoleSocket::ClientExecute()
{
    const int timeout = sessionTimeoutMs();
    while (!Terminated) {
        const auto request = receiveMessage(ClientSocket, timeout);
        if (!request) {
            break;
        }
        if (request->left(kWord.size()).compare(kWord, Qt::CaseInsensitive) != 0) {
            ClientSocket.sendAll(QByteArray(consolelock::kRefused) + '\n');
            break;
        }
        std::unique_lock held(m_lock);
        // Other collection servers on the same database are held off too.
        std::optional<ExclusiveWriteLock> everyServer;
        try {
            everyServer.emplace(m_databasePath);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "qmkRetriever: console lock refused: %s\n", e.what());
            ClientSocket.sendAll(QByteArray(consolelock::kRefused) + '\n');
            break;
        }
        if (Terminated || !ClientSocket.sendAll(QByteArray(consolelock::kGranted))) {
            break;
        }
        // Any message of one byte or more releases the lock; so do silence and a close. A
        // session given up on ends before the lock is let go, so that a console that looks
        // after its reading (ConsoleLockClient::stillGranted) finds out.
        if (!awaitRelease(ClientSocket, *everyServer, timeout)) {
            ClientSocket.shutdown();
            break;
        }
    }
    ClientSocket.shutdown();
}

} // namespace qmk::retriever
