#include "retriever/TRetriever.h"

#include "retriever/Sessions.h"
#include "retriever/TConsoleSocket.h"
#include "retriever/TNewServerThread.h"

#include "platform/LocalSocket.h"
#include "platform/Locations.h"
#include "platform/SocketActivation.h"
#include "shared/ConsoleLockClient.h"
#include "shared/Settings.h"
#include "shared/Version.h"
#include "shared/db/DatabaseTarget.h"

#include <QFile>
#include <algorithm>
#include <stdexcept>
#include <unistd.h>

namespace qmk::retriever {

TRetriever::TRetriever()
    : ServerSocket1(
          [this](TcpSocket& s, const std::atomic<bool>& t) { return ServerSocket1GetThread(s, t); },
          sessionLimits().agents),
      ConsoleSocket(
          [this](TcpSocket& s, const std::atomic<bool>& t) { return ConsoleSocketGetThread(s, t); },
          sessionLimits().consoles),
      ConsoleLocal(
          [this](TcpSocket& s, const std::atomic<bool>& t) { return ConsoleSocketGetThread(s, t); },
          sessionLimits().consoles),
      m_endpoint(settings::MetricsListen.key(),
                 {[this] { return metricsText(); }, [this] { return unhealthy(); }})
{
    ConsoleLocal.setAdmit(admitAdministrator);
}

QString TRetriever::databasePathSetting()
{
    const SettingsStore store = SettingsStore::forRoot(HKEY_LOCAL_MACHINE);
    // Checked before the read, so that an unreadable store stops the start with a reason instead
    // of passing on a path that nobody configured.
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
    // The range is tested before narrowing to 16 bits: 65616 would otherwise quietly become port
    // 80.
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

bool TRetriever::admitAdministrator(const TcpSocket& socket)
{
    const auto peer = localsocket::peerCredentials(socket);
    const gid_t group = getegid();
    // A peer without readable credentials is refused. Its group list is searched as well as its
    // primary group, since an administrator usually has the service's group only as a
    // supplementary one.
    const bool admitted =
        peer && (peer->uid == 0 || peer->uid == geteuid() || peer->gid == group ||
                 std::find(peer->groups.begin(), peer->groups.end(), group) != peer->groups.end());
    if (!admitted) {
        socket.sendAll(QByteArray(consolelock::kRefused) + '\n');
    }
    return admitted;
}

void TRetriever::openConsoleSocket()
{
    QString error;
    const QString path = Locations::consoleSocket(&error);
    if (path.isEmpty()) {
        throw std::runtime_error(
            QStringLiteral("no folder for the console socket: %1").arg(error).toStdString());
    }
    auto listener = localsocket::listen(path, &error);
    if (!listener) {
        throw std::runtime_error(
            QStringLiteral("cannot make the console socket %1").arg(error).toStdString());
    }
    // Removed again at the stop.
    m_consoleSocketPath = path;
    // The path is already remembered here, so ServiceStop() removes the socket file even if Open()
    // throws.
    ConsoleLocal.Open(std::move(*listener));
}

void TRetriever::ServiceStart()
{
    // Under socket activation (Retriever.socket) the agent port is the socket unit's, and
    // PortNumber is not read.
    std::optional<TcpSocket> passed = activation::takeListener(QStringLiteral("agent"));
    const quint16 agentPort = passed ? 0 : portSetting(settings::PortNumber);
    const bool consoleTcp = m_registry.read(settings::ConsoleTcp) == 1;
    const quint16 consolePort = consoleTcp ? portSetting(settings::PortNumberConsole) : 0;
    m_databasePath = databasePathSetting();
    m_allowedClients = std::make_unique<AllowedClients>(m_registry.read(settings::AllowedClients));
    if (!m_allowedClients->malformed().isEmpty()) {
        throw std::runtime_error(
            QStringLiteral("AllowedClients holds what is no address or CIDR prefix: %1")
                .arg(m_allowedClients->malformed().join(QStringLiteral(", ")))
                .toStdString());
    }
    AllowedClients* allowed = m_allowedClients.get();
    ServerSocket1.setAdmit([allowed](const TcpSocket& socket) { return allowed->admit(socket); });
    const qint32 perAddress = m_registry.read(settings::MaxSessionsPerAddress);
    ServerSocket1.setPerAddressLimit(perAddress > 0 ? perAddress
                                                    : settings::MaxSessionsPerAddress.fallback);
    m_gate.open();
    try {
        m_commit = std::make_unique<GroupCommit>(m_databasePath, m_nwtDatabase,
                                                 agentDeadlines().storeMs, &m_metrics);
        m_endpoint.open(m_registry.read(settings::MetricsListen));
        if (passed) {
            ServerSocket1.Open(std::move(*passed));
        } else {
            ServerSocket1.Open(QString(), agentPort);
        }
        openConsoleSocket();
        if (consoleTcp) {
            // Loopback only: nobody elsewhere may hold off the server's writes.
            ConsoleSocket.Open(QStringLiteral("127.0.0.1"), consolePort);
        }
    } catch (...) {
        ServiceStop();
        throw;
    }
}

QString TRetriever::startLine() const
{
    QString consoles = m_consoleSocketPath;
    if (consolePort() != 0) {
        consoles += QStringLiteral(" and 127.0.0.1:%1").arg(consolePort());
    }
    return QStringLiteral("qmkRetriever %1: agents on port %2, consoles on %3, database %4")
        .arg(versionText(), QString::number(agentPort()), consoles,
             DatabaseTarget::parse(m_databasePath).display());
}

void TRetriever::ServiceStop()
{
    // No batch begins from here on, so that none waiting for a console's lock is written once
    // that console's session ends: its sessions report it not stored, and it is not.
    m_endpoint.close();
    if (m_commit) {
        m_commit->stop();
    }
    // Both listeners shut down before either waits: an agent session waiting for the lock that a
    // console session holds ends only once that console connection is closed too.
    ServerSocket1.Shutdown();
    ConsoleSocket.Shutdown();
    ConsoleLocal.Shutdown();
    ServerSocket1.Join();
    ConsoleSocket.Join();
    ConsoleLocal.Join();
    m_commit.reset();
    if (!m_consoleSocketPath.isEmpty()) {
        QFile::remove(m_consoleSocketPath);
        m_consoleSocketPath.clear();
    }
}

std::unique_ptr<TServerClientThread>
TRetriever::ServerSocket1GetThread(TcpSocket& socket, const std::atomic<bool>& terminated)
{
    // On the session's own thread: the handshake waits for no other connection.
    auto peer = m_gate.admit(socket, agentDeadlines().idleMs);
    if (!peer) {
        return nullptr;
    }
    return std::make_unique<TNewServerThread>(socket, terminated, *m_commit, m_gate,
                                              std::move(*peer), m_watch, m_metrics);
}

// The endpoint is open only while the writers are (opened after them, closed before).
QByteArray TRetriever::metricsText()
{
    ServerMetrics::Gauges gauges;
    gauges.queued = m_commit->queued();
    gauges.failing = m_commit->failing();
    gauges.consoleLock = m_nwtDatabase.consoleHolds();
    return m_metrics.text(gauges);
}

QString TRetriever::unhealthy()
{
    return m_commit->failing() ? QStringLiteral("the database takes no records now") : QString();
}

std::unique_ptr<TServerClientThread>
TRetriever::ConsoleSocketGetThread(TcpSocket& socket, const std::atomic<bool>& terminated)
{
    // Serves the loopback and the Unix listener alike; they differ only in who is admitted.
    return std::make_unique<TConsoleSocket>(socket, terminated, m_nwtDatabase, m_databasePath);
}

} // namespace qmk::retriever
