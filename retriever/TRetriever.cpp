#include "retriever/TRetriever.h"

#include "retriever/Sessions.h"
#include "retriever/TConsoleSocket.h"
#include "retriever/TNewServerThread.h"

#include "shared/Settings.h"

#include <stdexcept>

namespace qmk::retriever {

TRetriever::TRetriever()
    : ServerSocket1(
          [this](TcpSocket& s, const std::atomic<bool>& t) { return ServerSocket1GetThread(s, t); },
          sessionLimits().agents),
      ConsoleSocket(
          [this](TcpSocket& s, const std::atomic<bool>& t) { return ConsoleSocketGetThread(s, t); },
          sessionLimits().consoles)
{}

QString TRetriever::databasePathSetting()
{
    const SettingsStore store = SettingsStore::forRoot(HKEY_LOCAL_MACHINE);
    const QString error = store.readError();
    if (!error.isEmpty()) {
        throw std::runtime_error(QStringLiteral("The settings store %1 cannot be read: %2")
                                     .arg(store.file(), error)
                                     .toStdString());
    }
    return TdmRegistryCtl().read(settings::DatabasePath);
}

quint16 TRetriever::portSetting(const settings::IntSetting& setting) const
{
    const QString name = setting.key();
    const qint32 port = m_registry.read(setting);
    if (port <= 0 || port > 65535) {
        throw std::runtime_error(
            QStringLiteral("%1 is %2: set it to a port number from 1 to 65535 (qmkreg set machine "
                           "'SOFTWARE\\Quillmark' %1 --int PORT)")
                .arg(name)
                .arg(port)
                .toStdString());
    }
    return quint16(port);
}

void TRetriever::ServiceStart()
{
    const quint16 agentPort = portSetting(settings::PortNumber);
    const quint16 consolePort = portSetting(settings::PortNumberConsole);
    m_databasePath = databasePathSetting();
    const qint32 perAddress = m_registry.read(settings::MaxSessionsPerAddress);
    ServerSocket1.setPerAddressLimit(perAddress > 0 ? perAddress
                                                    : settings::MaxSessionsPerAddress.fallback);
    try {
        ServerSocket1.Open(QString(), agentPort);
        // The console always connects to 127.0.0.1; nobody else may hold off the server's writes.
        ConsoleSocket.Open(QStringLiteral("127.0.0.1"), consolePort);
    } catch (...) {
        ServiceStop();
        throw;
    }
}

void TRetriever::ServiceStop()
{
    // Both listeners shut down before either waits: an agent session waiting for the lock that a
    // console session holds ends only once that console connection is closed too.
    ServerSocket1.Shutdown();
    ConsoleSocket.Shutdown();
    ServerSocket1.Join();
    ConsoleSocket.Join();
}

std::unique_ptr<TServerClientThread>
TRetriever::ServerSocket1GetThread(TcpSocket& socket, const std::atomic<bool>& terminated)
{
    return std::make_unique<TNewServerThread>(socket, terminated, m_nwtDatabase, m_databasePath);
}

std::unique_ptr<TServerClientThread>
TRetriever::ConsoleSocketGetThread(TcpSocket& socket, const std::atomic<bool>& terminated)
{
    return std::make_unique<TConsoleSocket>(socket, terminated, m_nwtDatabase);
}

} // namespace qmk::retriever
