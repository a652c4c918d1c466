#include "agent/TDataModule1.h"

#include "agent/BufferFile.h"
#include "platform/SystemInfo.h"

#include <stdexcept>

namespace qmk {

namespace {

constexpr auto kOnline = qint32(settings::ConnectionMode::Online);
constexpr auto kOffline = qint32(settings::ConnectionMode::Offline);

} // namespace

TDataModule1::TDataModule1(const QStringList& words) : m_record(parseAgentWords(words))
{
    DataModuleCreate();
}

TcpSocket TDataModule1::connectToServer() const
{
    const QString host = m_registry.read(settings::IPAddress);
    const qint32 port = m_registry.read(settings::PortNumber);
    if (host.isEmpty() || port <= 0 || port > 65535) {
        throw std::runtime_error("no server address or port is set");
    }
    QString error;
    auto socket = TcpSocket::connect(host, quint16(port), &error);
    if (!socket) {
        throw std::runtime_error(error.toStdString());
    }
    return std::move(*socket);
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
    if (mode == kOnline) {
        try {
            TcpSocket socket = connectToServer();
            nwtAgentSocketConnect(socket);
        } catch (const std::exception&) {
            m_registry.write(settings::Mode, kOffline);
            m_registry.write(settings::ErrorTime, qint32(sys::tickCount()));
            mode = kOffline;
        }
    }
    if (mode != kOnline && m_record) {
        QList<QByteArray> lines;
        const QString user = sys::userName();
        for (const AgentRecord& part : splitToFit(*m_record)) {
            lines << bufferLine(part, user);
        }
        // A record that cannot be kept is dropped without a message.
        BufferFile(m_registry.read(settings::TempDir)).append(lines);
    }
}

void TDataModule1::nwtAgentSocketConnect(TcpSocket& nwtAgentSocket)
{
    const QString user = sys::userName();
    const QString computer = sys::computerName();
    const BufferFile buffer(m_registry.read(settings::TempDir));
    if (const auto lines = buffer.readLines()) {
        for (const QByteArray& line : *lines) {
            if (!nwtAgentSocket.sendAll(frameFromLine(line, computer))) {
                throw std::runtime_error("sending a buffered record failed");
            }
        }
        buffer.remove();
    }
    if (m_record) {
        for (const AgentRecord& part : splitToFit(*m_record)) {
            if (!nwtAgentSocket.sendAll(frameFromLine(bufferLine(part, user), computer))) {
                throw std::runtime_error("sending the record failed");
            }
        }
    }
    nwtAgentSocket.close();
}

} // namespace qmk
