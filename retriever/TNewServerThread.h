#pragma once
// The agent session: reads the agent's frames and hands the print records of each receive to the
// server's group commit, which stores them in transactions shared with the other sessions; the
// connection is acknowledged once every record of it is stored or refused as nonsense
// (RecordChecks). It holds no lock of its own, so
// that no connection, however slow, keeps the others' records out.

#include "platform/TServerSocket.h"
#include "retriever/AgentGate.h"
#include "retriever/GroupCommit.h"
#include "retriever/RecordChecks.h"
#include "retriever/RecordFrame.h"
#include "retriever/SenderWatch.h"
#include "retriever/ServerMetrics.h"

namespace qmk::retriever {

class TNewServerThread : public TServerClientThread {
public:
    // peer: who sent the connection (AgentGate), asked again before each receive's records are
    // handed on.
    TNewServerThread(TcpSocket& socket, const std::atomic<bool>& terminated, GroupCommit& commit,
                     AgentGate& gate, AgentPeer peer, SenderWatch& watch, ServerMetrics& metrics);
    void ClientExecute() override;

private:
    // The frames of one receive: each complete one's record kept in received, or refused as
    // nonsense or overlong (then counted in handled); refused is set, and the scan stops, at a
    // record the sender may not store. Whether a frame ended in the receive.
    bool scanReceive(RecordScanner& scanner, const char* data, qsizetype size,
                     std::vector<ReceivedRecord>& received, qsizetype& handled,
                     std::optional<QString>& refused);
    // The reason a refused sender's records are dropped with.
    QString refusalReason(const QString& why) const;
    void endSession(std::deque<GroupCommit::Ticket>& pending, const RecordScanner& scanner,
                    qsizetype handled, bool ended, bool gaveUp,
                    const std::optional<QString>& refused);

    GroupCommit& m_commit;
    AgentGate& m_gate;
    const AgentPeer m_peer;
    SenderWatch& m_watch;
    ServerMetrics& m_metrics;
    RecordCheck m_check;
};

// Reports a record that is not stored on stderr (the journal), with its user, printer and time
// stamp as received.
void reportDroppedRecord(const QByteArray& record, const QString& reason);

} // namespace qmk::retriever
