#include "retriever/TNewServerThread.h"

#include "retriever/RecordFrame.h"
#include "retriever/Sessions.h"
#include "shared/Clock.h"
#include "shared/RecordDelivery.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <algorithm>
#include <cstdio>

namespace qmk::retriever {

TNewServerThread::TNewServerThread(TcpSocket& socket, const std::atomic<bool>& terminated,
                                   GroupCommit& commit, AgentGate& gate, AgentPeer peer,
                                   SenderWatch& watch, ServerMetrics& metrics)
    : TServerClientThread(socket, terminated), m_commit(commit), m_gate(gate),
      m_peer(std::move(peer)), m_watch(watch), m_metrics(metrics),
      m_check(RecordLimits::fromSettings())
{}

void reportDroppedRecord(const QByteArray& record, const QString& reason)
{
    const record::Decoded d = record::decode(record);
    const QString stamp = QString::fromLatin1(record::slice(record, record::kTimeStamp)).trimmed();
    std::fprintf(stderr,
                 "qmkRetriever: record dropped (%s): user \"%s\", printer \"%s\", time stamp "
                 "\"%s\"\n",
                 qPrintable(reason), qPrintable(d.userName), qPrintable(d.printerName),
                 qPrintable(stamp));
}

QString TNewServerThread::refusalReason(const QString& why) const
{
    return QStringLiteral("refused from %1: %2").arg(m_peer.address, why);
}

bool TNewServerThread::scanReceive(RecordScanner& scanner, const char* data, qsizetype size,
                                   std::vector<ReceivedRecord>& received, qsizetype& handled,
                                   std::optional<QString>& refused)
{
    QByteArray record;
    qint64 frames = 0;
    std::optional<QDateTime> now; // the server's time, once a record of the receive ends
    for (RecordScanner::Result r;
         (r = scanner.next(data, size, record)) != RecordScanner::Result::NeedMore;) {
        ++frames;
        if (r == RecordScanner::Result::Record) {
            received.push_back({record, record::decode(record)});
            if ((refused = AgentGate::refusesRecord(m_peer, received.back().fields))) {
                break;
            }
            if (!now) {
                now = Clock::now();
            }
            if (auto nonsense = m_check.refuses(received.back().fields, *now)) {
                m_watch.refused(m_peer, record, nonsense->kind, nonsense->reason);
                m_metrics.refused(ServerMetrics::refusedOfKind(nonsense->kind));
                received.pop_back();
                ++handled;
            }
        } else {
            reportDroppedRecord(
                record, QStringLiteral("frame longer than %1 bytes").arg(RecordScanner::kMaxFrame));
            m_metrics.refused(ServerMetrics::Refused::Unusable);
            ++handled;
        }
    }
    if (frames > 0) {
        m_watch.received(m_peer, frames);
        m_metrics.received(frames);
    }
    return frames > 0;
}

void TNewServerThread::ClientExecute()
{
    m_metrics.sessionOpened();
    const auto closed = qScopeGuard([this] { m_metrics.sessionClosed(); });
    const AgentDeadlines deadlines = agentDeadlines();
    // Receives whose records are not stored yet: a few hundred at most, so that a long stream
    // waits for the database rather than filling memory.
    constexpr size_t kMaxPending = 256;
    RecordScanner scanner;
    std::deque<GroupCommit::Ticket> pending;
    qsizetype handled = 0;          // frames stored, or dropped as unusable
    bool ended = false;             // the agent ended its sending side
    bool gaveUp = false;            // records could not be stored in time
    std::optional<QString> refused; // the sender may not store (more): nothing is acknowledged
    // Only time spent waiting for the agent counts against it, never time spent storing.
    qint64 peerWaitMs = 0;
    qint64 frameOpenedAt = -1; // peerWaitMs when the open frame began; -1: none open
    char buffer[1000];
    while (!Terminated) {
        const qint64 frameLeft = frameOpenedAt < 0
                                     ? qint64(deadlines.idleMs)
                                     : deadlines.frameMs - (peerWaitMs - frameOpenedAt);
        const qint64 wait =
            std::min({qint64(deadlines.idleMs), deadlines.peerMs - peerWaitMs, frameLeft});
        if (wait <= 0) {
            break;
        }
        QElapsedTimer waited;
        waited.start();
        const TcpSocket::Wait ready = ClientSocket.waitReadable(int(wait));
        peerWaitMs += waited.elapsed();
        if (ready != TcpSocket::Wait::Ready) {
            break;
        }
        const qsizetype n = ClientSocket.receive(buffer, sizeof buffer);
        if (n <= 0) {
            ended = n == 0;
            break;
        }
        std::vector<ReceivedRecord> received;
        const bool completed = scanReceive(scanner, buffer, n, received, handled, refused);
        if (scanner.openFrame().isEmpty()) {
            frameOpenedAt = -1;
        } else if (completed || frameOpenedAt < 0) {
            frameOpenedAt = peerWaitMs;
        }
        if (refused || (refused = m_gate.refusal(m_peer))) {
            for (const ReceivedRecord& r : received) {
                reportDroppedRecord(r.bytes, refusalReason(*refused));
            }
            m_metrics.refused(ServerMetrics::Refused::Sender, qint64(received.size()));
            break;
        }
        if (!received.empty()) {
            handled += qsizetype(received.size());
            pending.push_back(m_commit.submit(std::move(received)));
        }
        const GroupCommit::Outcome outcome = m_commit.wait(pending, kMaxPending, Terminated);
        if (outcome != GroupCommit::Outcome::Stored) {
            gaveUp = outcome == GroupCommit::Outcome::GaveUp;
            break;
        }
    }
    endSession(pending, scanner, handled, ended, gaveUp, refused);
}

// Ends the connection: once every record received is stored, the acknowledgement of all that
// were handled; otherwise a reset, whatever was not stored dropped here (the agent, which gets
// no acknowledgement, keeps it and sends it again).
void TNewServerThread::endSession(std::deque<GroupCommit::Ticket>& pending,
                                  const RecordScanner& scanner, qsizetype handled, bool ended,
                                  bool gaveUp, const std::optional<QString>& refused)
{
    if (!Terminated && !gaveUp && ended) {
        const GroupCommit::Outcome outcome = m_commit.wait(pending, 0, Terminated);
        gaveUp = outcome == GroupCommit::Outcome::GaveUp;
    }
    if (!scanner.openFrame().isEmpty()) {
        reportDroppedRecord(scanner.openFrame(),
                            QStringLiteral("the connection ended inside the frame"));
    }
    if (Terminated || gaveUp || refused) {
        const QString reason = refused ? refusalReason(*refused)
                               : gaveUp
                                   ? QStringLiteral("the database could not be written in time")
                                   : QStringLiteral("the service stopped");
        for (const ReceivedRecord& r : m_commit.withdraw(pending)) {
            reportDroppedRecord(r.bytes, reason);
        }
        ClientSocket.resetOnClose();
        return;
    }
    if (ended) {
        // Every record of the connection is handled: say how many. A sender that closed
        // without reading makes this fail, which changes nothing.
        ClientSocket.sendAll(ackLine(handled));
    }
    ClientSocket.shutdown();
}

} // namespace qmk::retriever
