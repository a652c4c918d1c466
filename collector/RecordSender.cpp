#include "collector/RecordSender.h"

#include "shared/RecordDelivery.h"
#include "shared/TdmRegistryCtl.h"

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
    auto socket = TcpSocket::connect(host, quint16(port), error, delivery::kConnectTimeoutMs);
    return socket && deliverFrames(*socket, frames, delivery::ackTimeoutMs(frames.size()), error);
}

} // namespace qmk::collector
