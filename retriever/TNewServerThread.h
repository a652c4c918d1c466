#pragma once
// The agent session: reads the agent's frames and turns every print record into database rows,
// one transaction per record. It holds the database lock only while it writes records it has
// already received, so that no connection, however slow, keeps the others' records out.

#include "retriever/AgentGate.h"
#include "retriever/DatabaseLock.h"
#include "retriever/TServerSocket.h"
#include "shared/PrintRecord.h"

#include <memory>
#include <optional>
#include <vector>

namespace qmk::retriever {

class TdmDatabase;

class TNewServerThread : public TServerClientThread {
public:
    // peer: who sent the connection (AgentGate), asked again before each store.
    TNewServerThread(TcpSocket& socket, const std::atomic<bool>& terminated, DatabaseLock& lock,
                     const QString& databasePath, AgentGate& gate, AgentPeer peer);
    ~TNewServerThread() override;
    void ClientExecute() override;

    // One record in a transaction of its own: finds or adds the user and the printer, then adds
    // the print data row. Returns why the row was not stored; a user or printer that cannot be
    // added rolls the record back. Throws a transient DatabaseError when the record may be
    // written later; nothing of it stays then.
    static std::optional<QString> HandleRecord(TdmDatabase& db, const record::Decoded& record);

private:
    struct Received {
        QByteArray bytes;
        record::Decoded fields;
    };
    // Writes the records under the database lock, and tries again, on a fresh connection,
    // while the database cannot be written; gives up when the database has taken no record for
    // storeMs or the service stops. What is left then stays in records; true when none is.
    bool writeRecords(std::vector<Received>& records, int storeMs);
    // Sleeps for ms unless the service stops first.
    void pause(int ms) const;

    DatabaseLock& m_lock;
    const QString m_databasePath;
    AgentGate& m_gate;
    const AgentPeer m_peer;
    std::unique_ptr<TdmDatabase> m_db; // opened when the first records come
};

// Reports a record that is not stored on stderr (the journal), with its user, printer and time
// stamp as received.
void reportDroppedRecord(const QByteArray& record, const QString& reason);

} // namespace qmk::retriever
