#include "agent/TDataModule1.h"

#include "agent/UserBuffers.h"
#include "platform/SystemInfo.h"
#include "shared/RecordDelivery.h"

#include <QTextStream>
#include <stdexcept>

namespace qmk::agent {

namespace {

constexpr auto kOnline = qint32(settings::ConnectionMode::Online);
constexpr auto kOffline = qint32(settings::ConnectionMode::Offline);

} // namespace

TDataModule1::TDataModule1(const QStringList& words) : m_record(parseAgentWords(words))
{
    DataModuleCreate();
}

// The error text becomes an exception, so a failed connection ends in the same handler as a failed
// delivery.
TcpSocket TDataModule1::connectToServer() const
{
    QString error;
    auto socket = connectToCollectionServer(&error);
    if (!socket) {
        throw std::runtime_error(error.toStdString());
    }
    return std::move(*socket);
}

QList<QByteArray> TDataModule1::recordLines() const
{
    QList<QByteArray> lines;
    // Without a record the list is empty, and the run just tries to send what was kept earlier.
    if (!m_record) {
        return lines;
    }
    bool clamped = false;
    const QString user = sys::userName();
    for (const AgentRecord& part : splitToFit(*m_record, &clamped)) {
        lines << bufferLine(part, user);
    }
    if (clamped) {
        QTextStream(stderr) << QStringLiteral("qmkAgent: the counts %1 %2 %3 of %4 are beyond"
                                              " what is recorded and have been cut to %5\n")
                                   .arg(m_record->pages)
                                   .arg(m_record->sides)
                                   .arg(m_record->sheets)
                                   .arg(QString::fromLatin1(m_record->stamp))
                                   .arg(qint64(kMaxParts) * 9999);
    }
    return lines;
}

void TDataModule1::DataModuleCreate()
{
    int mode = m_registry.read(settings::Mode);
    if (mode == kOffline) {
        const qint64 interval = m_registry.read(settings::Interval);
        const auto errorTime = quint32(m_registry.read(settings::ErrorTime));
        const quint32 elapsed = sys::tickCount() - errorTime; // wraps as the tick count does
        if (qint64(elapsed) >= interval * 1000) {
            m_registry.write(settings::Mode, kOnline);
            m_registry.write(settings::ErrorTime, 0);
            mode = kOnline;
        }
    }
    const QList<QByteArray> lines = recordLines();
    UserBuffers buffers(m_registry.read(settings::TempDir));
    if (mode == kOnline) {
        try {
            TcpSocket socket = connectToServer();
            nwtAgentSocketConnect(socket, buffers, lines);
        } catch (const std::exception&) {
            m_registry.write(settings::Mode, kOffline);
            m_registry.write(settings::ErrorTime, qint32(sys::tickCount()));
            mode = kOffline;
        }
    }
    if (mode != kOnline && !lines.isEmpty() && !buffers.append(lines)) {
        QTextStream(stderr) << QStringLiteral("qmkAgent: no buffer file could be written; the"
                                              " record of %1 is lost\n")
                                   .arg(QString::fromLatin1(m_record->stamp));
        m_lost = true;
    }
}

void TDataModule1::nwtAgentSocketConnect(TcpSocket& nwtAgentSocket, UserBuffers& buffers,
                                         const QList<QByteArray>& lines)
{
    const QString computer = sys::computerName();
    QList<QByteArray> frames;
    // Kept lines go first, so records reach the server in the order they were made. They stay in
    // their files meanwhile; after a failure only the new lines are appended, and nothing is
    // stored twice.
    for (const QByteArray& line : buffers.takeLines() + lines) {
        frames << frameFromLine(line, computer);
    }
    // Delivered means acknowledged: anything short of that keeps every line, and the server,
    // which stores a record once, takes the repeats next time.
    QString error;
    if (!deliverFrames(nwtAgentSocket, frames, delivery::ackTimeoutMs(frames.size()), &error)) {
        throw std::runtime_error(error.toStdString());
    }
    buffers.removeTaken();
    nwtAgentSocket.close();
}

} // namespace qmk::agent
