#pragma once
// The collection service: the agent listener (every address, or the networks of AllowedClients;
// plain and TLS connections on one port, AgentGate)
// and the console listeners (a Unix socket for root and the service's group; the loopback port
// when ConsoleTcp is 1), each serving its connections on threads of their own, sharing the
// database lock.

#include "platform/MetricsEndpoint.h"
#include "platform/TServerSocket.h"
#include "retriever/AgentGate.h"
#include "retriever/AllowedClients.h"
#include "retriever/DatabaseLock.h"
#include "retriever/GroupCommit.h"
#include "retriever/SenderWatch.h"
#include "retriever/ServerMetrics.h"
#include "shared/Settings.h"
#include "shared/TdmRegistryCtl.h"

namespace qmk::retriever {

class TRetriever {
public:
    TRetriever();

    // Reads the settings afresh and opens the listeners. Throws std::runtime_error with the
    // reason when one cannot be opened (a port of 0 included) or AllowedClients holds an entry
    // that is no address or prefix; nothing is left listening then.
    void ServiceStart();
    // Closes the agent listener, then the console listener, with every open session.
    void ServiceStop();

    quint16 agentPort() const { return ServerSocket1.Port(); }
    quint16 consolePort() const { return ConsoleSocket.Port(); }
    quint16 metricsPort() const { return m_endpoint.port(); }
    // The line the server prints once it listens: its version, where agents and consoles reach
    // it, and the database it stores into (no password: the target as messages name it).
    QString startLine() const;

    // The setting DatabasePath. Throws std::runtime_error, saying where, when the settings store
    // cannot be read.
    static QString databasePathSetting();

private:
    std::unique_ptr<TServerClientThread>
    ServerSocket1GetThread(TcpSocket& socket, const std::atomic<bool>& terminated);
    std::unique_ptr<TServerClientThread>
    ConsoleSocketGetThread(TcpSocket& socket, const std::atomic<bool>& terminated);
    quint16 portSetting(const settings::IntSetting& setting) const;
    QByteArray metricsText();
    QString unhealthy();
    void openConsoleSocket();

    // Whether the peer of the console socket is root, the service's own user or a member of the
    // service's group; a refused peer is told so.
    static bool admitAdministrator(const TcpSocket& socket);

    TdmRegistryCtl m_registry;
    DatabaseLock m_nwtDatabase;
    QString m_databasePath;                // read at each start
    std::unique_ptr<GroupCommit> m_commit; // the writers, from each start to its stop
    TServerSocket ServerSocket1;
    TServerSocket ConsoleSocket;
    TServerSocket ConsoleLocal;
    QString m_consoleSocketPath;
    std::unique_ptr<AllowedClients> m_allowedClients;
    AgentGate m_gate;
    SenderWatch m_watch;
    ServerMetrics m_metrics;
    MetricsEndpoint m_endpoint;
};

} // namespace qmk::retriever
