/*
 * Opens one connection and delivers the whole batch over it, with a timeout worked out from the
 * number of frames.
 */
#include "collector/RecordSender.h"

#include "shared/RecordDelivery.h"

namespace qmk::collector {

bool sendRecords(const QList<QByteArray>& frames, QString* error)
{
    auto socket = connectToCollectionServer(error);
    return socket && deliverFrames(*socket, frames, delivery::ackTimeoutMs(frames.size()), error);
}

} // namespace qmk::collector
