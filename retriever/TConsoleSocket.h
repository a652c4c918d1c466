#pragma once
// The console session: "DBREAD" takes the database lock for the console and answers "OK\n"; its
// next message, silence or the end of the connection gives the lock back.

#include "retriever/DatabaseLock.h"
#include "retriever/TServerSocket.h"

namespace qmk::retriever {

class TConsoleSocket : public TServerClientThread {
public:
    TConsoleSocket(TcpSocket& socket, const std::atomic<bool>& terminated, DatabaseLock& lock);
    void ClientExecute() override;

private:
    DatabaseLock& m_lock;
};

} // namespace qmk::retriever
