#pragma once
// The collection service: the agent listener (every address) and the console listener (loopback
// only), each serving its connections on threads of their own, sharing the database lock.

#include "retriever/DatabaseLock.h"
#include "retriever/TServerSocket.h"
#include "shared/Settings.h"
#include "shared/TdmRegistryCtl.h"

namespace qmk::retriever {

class TRetriever {
public:
    TRetriever();

    // Reads PortNumber, PortNumberConsole and DatabasePath afresh and opens both listeners.
    // Throws std::runtime_error with the reason when either cannot be opened (a port of 0
    // included); nothing is left listening then.
    void ServiceStart();
    // Closes the agent listener, then the console listener, with every open session.
    void ServiceStop();

    quint16 agentPort() const { return ServerSocket1.Port(); }
    quint16 consolePort() const { return ConsoleSocket.Port(); }

    // The setting DatabasePath. Throws std::runtime_error, saying where, when the settings store
    // cannot be read.
    static QString databasePathSetting();

private:
    std::unique_ptr<TServerClientThread>
    ServerSocket1GetThread(TcpSocket& socket, const std::atomic<bool>& terminated);
    std::unique_ptr<TServerClientThread>
    ConsoleSocketGetThread(TcpSocket& socket, const std::atomic<bool>& terminated);
    quint16 portSetting(const settings::IntSetting& setting) const;

    TdmRegistryCtl m_registry;
    DatabaseLock m_nwtDatabase;
    QString m_databasePath; // read at each start, handed to every agent session
    TServerSocket ServerSocket1;
    TServerSocket ConsoleSocket;
};

} // namespace qmk::retriever
