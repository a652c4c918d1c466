#include "collector/RecordSender.h"

#include "platform/TcpSocket.h"
#include "shared/TdmRegistryCtl.h"

#include <QElapsedTimer>
#include <sys/socket.h>

namespace qmk::collector {

bool sendRecords(const QList<QByteArray>& frames, QString* error)
{
    const TdmRegistryCtl registry;
    const QString host = registry.read(settings::IPAddress);
    const qint32 port = registry.read(settings::PortNumber);
    if (host.isEmpty() || port <= 0 || port > 65535) {
        *error = QStringLiteral("no collection server address or port is set");
        return false;
    }
    auto socket = TcpSocket::connect(host, quint16(port), error);
    if (!socket) {
        return false;
    }
    QByteArray bytes;
    for (const QByteArray& f : frames) {
        bytes += f;
    }
    if (!socket->sendAll(bytes) || ::shutdown(socket->fd(), SHUT_WR) != 0) {
        *error = QStringLiteral("the connection to %1:%2 failed while sending").arg(host).arg(port);
        return false;
    }
    // "ACK <n>\n" once the server has stored them all, then its close.
    QByteArray answer;
    QElapsedTimer timer;
    timer.start();
    while (!answer.contains('\n') && answer.size() < 64) {
        const int left = kAckTimeoutMs - int(timer.elapsed());
        if (left <= 0 || socket->waitReadable(left) != TcpSocket::Wait::Ready) {
            break;
        }
        char buf[64];
        const qsizetype n = socket->receive(buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        answer.append(buf, n);
    }
    const QByteArray expected = "ACK " + QByteArray::number(frames.size()) + '\n';
    if (answer != expected) {
        *error = answer.isEmpty()
                     ? QStringLiteral("the collection server did not confirm the records")
                     : QStringLiteral("the collection server answered \"%1\" for %2 records")
                           .arg(QString::fromLatin1(answer.trimmed()))
                           .arg(frames.size());
        return false;
    }
    return true;
}

} // namespace qmk::collector
