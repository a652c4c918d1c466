#include "agent/TDataModule1.h"

#include "agent/BufferFile.h"
#include "platform/SystemInfo.h"

#include <stdexcept>

namespace qmk {

namespace {

// Mode values shared with the watcher.
constexpr int kOnline = 0;
constexpr int kOffline = 1;

} // namespace

TDataModule1::TDataModule1(const QStringList& words) : m_record(parseAgentWords(words))
{
    DataModuleCreate();
}

TcpSocket TDataModule1::connectToServer() const
{
    const QString host = m_registry.ReadSettingString(QStringLiteral("IPAddress"));
    const qint32 port = m_registry.ReadSettingInteger(QStringLiteral("PortNumber"));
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
    int mode = m_registry.ReadSettingInteger(QStringLiteral("Mode"));
    if (mode == kOffline) {
        const qint64 interval = m_registry.ReadSettingInteger(QStringLiteral("Interval"));
        const auto errorTime = quint32(m_registry.ReadSettingInteger(QStringLiteral("ErrorTime")));
        const quint32 elapsed = sys::tickCount() - errorTime; // wraps as the tick count does
        if (qint64(elapsed) >= interval * 1000) {
            m_registry.WriteSettingInteger(QStringLiteral("Mode"), kOnline);
            m_registry.WriteSettingInteger(QStringLiteral("ErrorTime"), 0);
            mode = kOnline;
        }
    }
    if (mode == kOnline) {
        try {
            TcpSocket socket = connectToServer();
            nwtAgentSocketConnect(socket);
        } catch (const std::exception&) {
            m_registry.WriteSettingInteger(QStringLiteral("Mode"), kOffline);
            m_registry.WriteSettingInteger(QStringLiteral("ErrorTime"), qint32(sys::tickCount()));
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
        BufferFile(m_registry.ReadSettingString(QStringLiteral("TempDir"))).append(lines);
    }
}

void TDataModule1::nwtAgentSocketConnect(TcpSocket& nwtAgentSocket)
{
    const QString user = sys::userName();
    const QString computer = sys::computerName();
    const BufferFile buffer(m_registry.ReadSettingString(QStringLiteral("TempDir")));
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
