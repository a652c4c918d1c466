#pragma once
// Delivery of print records to the collection server named by IPAddress and PortNumber, on one
// connection: the frames, then the end of sending, then the server's acknowledgement of them all.

#include <QByteArray>
#include <QList>
#include <QString>

namespace qmk::collector {

// How long the server may take to store what was sent and acknowledge it (the console lock may
// hold it).
inline constexpr int kAckTimeoutMs = 30000;

// True once the server acknowledged every one of frames (each STX, record, ETX); otherwise false
// with the reason, and the records must be sent again.
bool sendRecords(const QList<QByteArray>& frames, QString* error);

} // namespace qmk::collector
