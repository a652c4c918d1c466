#pragma once
// The agent session: holds the database lock for its whole connection and turns every framed
// print record it reads into database rows, one transaction per record.

#include "retriever/DatabaseLock.h"
#include "retriever/TServerSocket.h"

#include "shared/PrintRecord.h"

namespace qmk {

class TdmDatabase;

class TNewServerThread : public TServerClientThread {
public:
    TNewServerThread(TcpSocket& socket, const std::atomic<bool>& terminated, DatabaseLock& lock);
    void ClientExecute() override;

    // Steps R1 to R6 for one record. A failure to find or add the user or the printer rolls the
    // record's transaction back; the session goes on with the next record.
    static void HandleRecord(TdmDatabase& db, const record::Decoded& record);

private:
    DatabaseLock& m_lock;
};

} // namespace qmk
