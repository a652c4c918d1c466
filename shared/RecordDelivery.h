#pragma once
// Acknowledged delivery of print-record frames to the collection server. The sender writes its
// frames, ends its sending side and reads one line "ACK <n>\n": the server writes it only once
// every frame of the connection is stored (or dropped as unusable, which sending again cannot
// change). Anything else (a reset, a close without the line, another count, silence past the
// deadline) means the frames must be kept and sent again; the server stores a resent record once.

#include "platform/TcpSocket.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <optional>

namespace qmk {

namespace delivery {
// How long a sender waits for the connection to be made.
inline constexpr int kConnectTimeoutMs = 5000;
// How long a sender waits, once connected, for everything to be sent and acknowledged: a fixed
// part (the console lock may hold the server's writes for a while) and a part per frame, so that
// a long kept backlog can be stored in one go even where every commit waits for the disk.
inline constexpr int kAckTimeoutMs = 30000;
inline constexpr int kAckTimeoutPerFrameMs = 20;
inline int ackTimeoutMs(qsizetype frames)
{
    return int(qMin<qint64>(kAckTimeoutMs + frames * kAckTimeoutPerFrameMs, 3600000));
}
} // namespace delivery

// Connects to the collection server the settings name (IPAddress, PortNumber) within the connect
// deadline, over TLS with this computer's certificate where it is enrolled (ClientEnrolment);
// nothing, with the reason in *error, when no usable address is set or the connect or the TLS
// handshake fails.
std::optional<TcpSocket> connectToCollectionServer(QString* error);

// The acknowledgement of n frames, as the server writes it.
QByteArray ackLine(qsizetype frames);

// Ends the sending side of a socket that carried `frames` frames and waits until the deadline
// for the acknowledgement of exactly that many. True only then; otherwise false with the reason
// in *error (when given).
bool endAndAwaitAck(TcpSocket& socket, qsizetype frames, const QDeadlineTimer& deadline,
                    QString* error);

// Sends the frames (each one whole frame, STX ... ETX) on the connected socket, ends sending and
// waits up to ackTimeoutMs in all for the acknowledgement of exactly that many frames. True only
// then; otherwise false with the reason in *error (when given).
bool deliverFrames(TcpSocket& socket, const QList<QByteArray>& frames, int ackTimeoutMs,
                   QString* error);

} // namespace qmk
