#pragma once
// The console session: "DBREAD" takes the database lock for the console (and, on a database
// several servers write, the write lock of the database: see shared/db/WriteLock.h) and answers
// "OK\n"; its next message, silence or the end of the connection gives the lock back.

#include "platform/TServerSocket.h"
#include "retriever/DatabaseLock.h"

#include <QString>

namespace qmk::retriever {

class TConsoleSocket : public TServerClientThread {
public:
    TConsoleSocket(TcpSocket& socket, const std::atomic<bool>& terminated, DatabaseLock& lock,
                   const QString& databasePath);
    void ClientExecute() override;

private:
    DatabaseLock& m_lock;
    QString m_databasePath;
};

} // namespace qmk::retriever
