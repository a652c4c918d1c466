#include "shared/RecordDelivery.h"

#include "shared/ClientEnrolment.h"
#include "shared/TdmRegistryCtl.h"

#include <QDeadlineTimer>
#include <algorithm>

namespace qmk {

namespace {

// Always returns false, so that a bool function can set the reason and leave in one statement.
bool failed(QString* error, const QString& reason)
{
    if (error) {
        *error = reason;
    }
    return false;
}

} // namespace

std::optional<TcpSocket> connectToCollectionServer(QString* error)
{
    const TdmRegistryCtl registry;
    const QString host = registry.read(settings::IPAddress);
    const qint32 port = registry.read(settings::PortNumber);
    if (host.isEmpty() || port <= 0 || port > 65535) {
        failed(error, QStringLiteral("no collection server address or port is set"));
        return std::nullopt;
    }
    auto socket = TcpSocket::connect(host, quint16(port), error, delivery::kConnectTimeoutMs);
    // An enrolled computer sends over TLS with its certificate, and never in the clear.
    if (socket &&
        startDeliveryTls(*socket, delivery::kConnectTimeoutMs, error) == DeliveryTls::Failed) {
        return std::nullopt;
    }
    return socket;
}

QByteArray ackLine(qsizetype frames)
{
    return "ACK " + QByteArray::number(frames) + '\n';
}

bool endAndAwaitAck(TcpSocket& socket, qsizetype frames, const QDeadlineTimer& deadline,
                    QString* error)
{
    if (!socket.endSending()) {
        return failed(error, QStringLiteral("ending the records failed"));
    }
    const QByteArray expected = ackLine(frames);
    QByteArray reply;
    char buffer[64];
    while (!reply.endsWith('\n') && reply.size() <= expected.size()) {
        const int left = int(deadline.remainingTime());
        if (left <= 0 || socket.waitReadable(left) != TcpSocket::Wait::Ready) {
            return failed(error, QStringLiteral("no acknowledgement in time"));
        }
        const qsizetype n = socket.receive(buffer, sizeof buffer);
        if (n < 0) {
            return failed(error, QStringLiteral("the connection was reset"));
        }
        if (n == 0) {
            break;
        }
        reply.append(buffer, n);
    }
    if (reply != expected) {
        return failed(error, reply.isEmpty()
                                 ? QStringLiteral("the server closed without acknowledging")
                                 : QStringLiteral("the server acknowledged \"%1\" of %2 records")
                                       .arg(QString::fromLatin1(reply.trimmed()))
                                       .arg(frames));
    }
    return true;
}

bool deliverFrames(TcpSocket& socket, const QList<QByteArray>& frames, int ackTimeoutMs,
                   QString* error)
{
    const QDeadlineTimer deadline(ackTimeoutMs);
    // A server that stops reading must not hold the sender past its deadline either.
    socket.setSendTimeout(std::max(1, ackTimeoutMs));
    for (const QByteArray& frame : frames) {
        if (deadline.hasExpired() || !socket.sendAll(frame)) {
            return failed(error, QStringLiteral("sending a record failed"));
        }
    }
    return endAndAwaitAck(socket, frames.size(), deadline, error);
}

} // namespace qmk
