#pragma once
// Delivery of print records to the collection server named by IPAddress and PortNumber, on one
// connection with the agent's acknowledged delivery (shared/RecordDelivery).

#include <QByteArray>
#include <QList>
#include <QString>

namespace qmk::collector {

// True once the server acknowledged every one of frames (each STX, record, ETX); otherwise false
// with the reason, and the records must be sent again.
bool sendRecords(const QList<QByteArray>& frames, QString* error);

} // namespace qmk::collector
