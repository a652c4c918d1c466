#include "retriever/TNewServerThread.h"

#include "retriever/RecordFrame.h"
#include "retriever/Sessions.h"
#include "retriever/TdmDatabase.h"
#include "shared/RecordDelivery.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>

namespace qmk::retriever {

TNewServerThread::TNewServerThread(TcpSocket& socket, const std::atomic<bool>& terminated,
                                   DatabaseLock& lock, const QString& databasePath, AgentGate& gate,
                                   AgentPeer peer)
    : TServerClientThread(socket, terminated), m_lock(lock), m_databasePath(databasePath),
      m_gate(gate), m_peer(std::move(peer))
{}

TNewServerThread::~TNewServerThread() = default;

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

std::optional<QString> TNewServerThread::HandleRecord(TdmDatabase& db,
                                                      const record::Decoded& record)
{
    db.BeginTransaction();
    try {
        int userId = 0;
        int printerId = 0;
        try {
            userId = db.FindOrAddUser(record.userName);
            printerId = db.FindOrAddPrinter(record.printerName);
        } catch (const DatabaseError& e) {
            if (e.transient()) {
                throw;
            }
            db.RollbackTransaction();
            return QStringLiteral("user or printer refused: %1").arg(QString::fromUtf8(e.what()));
        }
        std::optional<QString> dropped = db.AddPrintingData(record, userId, printerId);
        db.CommitTransaction();
        return dropped;
    } catch (...) {
        db.RollbackTransaction();
        throw;
    }
}

void TNewServerThread::pause(int ms) const
{
    for (int slept = 0; slept < ms && !Terminated; slept += 20) {
        QThread::msleep(20);
    }
}

bool TNewServerThread::writeRecords(std::vector<Received>& records, int storeMs)
{
    size_t written = 0;
    int backOffMs = 100;
    bool failing = false;
    // Renewed by the lock and by every record written: a long backlog and a turn behind other
    // sessions are given the time they take (every holder of the lock has deadlines of its own),
    // a database that takes nothing is given up on.
    QDeadlineTimer giveUp(storeMs);
    while (written < records.size() && !Terminated && !giveUp.hasExpired()) {
        try {
            if (!m_db) {
                m_db = std::make_unique<TdmDatabase>(m_databasePath);
            }
            std::lock_guard guard(m_lock);
            giveUp.setRemainingTime(storeMs);
            for (; written < records.size() && !Terminated; ++written) {
                const Received& r = records[written];
                // A record without a time stamp whose user and printer are known changes
                // nothing: a stream of lone ETX bytes costs no transactions.
                std::optional<QString> dropped;
                if (!r.fields.timeStamp &&
                    m_db->knowsCommitted(r.fields.userName, r.fields.printerName)) {
                    dropped = QStringLiteral("invalid time stamp");
                } else {
                    dropped = HandleRecord(*m_db, r.fields);
                }
                if (dropped && !r.bytes.isEmpty()) {
                    reportDroppedRecord(r.bytes, *dropped);
                }
                giveUp.setRemainingTime(storeMs);
            }
        } catch (const std::exception& e) {
            if (!failing) {
                std::fprintf(stderr, "qmkRetriever: cannot write records now, trying again: %s\n",
                             e.what());
                failing = true;
            }
            // The next try opens a connection afresh: one opened while the file could not be
            // written stays read-only, whatever becomes of the file.
            m_db.reset();
            pause(int(std::min<qint64>(backOffMs, giveUp.remainingTime())));
            backOffMs = std::min(backOffMs * 2, 2000);
        }
    }
    if (failing && written == records.size()) {
        std::fputs("qmkRetriever: records written again\n", stderr);
    }
    records.erase(records.begin(), records.begin() + qsizetype(written));
    return records.empty();
}

void TNewServerThread::ClientExecute()
{
    const AgentDeadlines deadlines = agentDeadlines();
    RecordScanner scanner;
    std::vector<Received> received;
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
        const char* data = buffer;
        qsizetype size = n;
        QByteArray record;
        bool completed = false;
        for (RecordScanner::Result r;
             (r = scanner.next(data, size, record)) != RecordScanner::Result::NeedMore;) {
            completed = true;
            if (r == RecordScanner::Result::Record) {
                received.push_back({record, record::decode(record)});
                if ((refused = AgentGate::refusesRecord(m_peer, received.back().fields))) {
                    break;
                }
            } else {
                reportDroppedRecord(
                    record,
                    QStringLiteral("frame longer than %1 bytes").arg(RecordScanner::kMaxFrame));
                ++handled;
            }
        }
        if (scanner.openFrame().isEmpty()) {
            frameOpenedAt = -1;
        } else if (completed || frameOpenedAt < 0) {
            frameOpenedAt = peerWaitMs;
        }
        if (refused || (refused = m_gate.refusal(m_peer))) {
            break;
        }
        const size_t before = received.size();
        const bool stored = writeRecords(received, deadlines.storeMs);
        handled += qsizetype(before - received.size());
        if (!stored) {
            gaveUp = !Terminated;
            break;
        }
    }
    if (!scanner.openFrame().isEmpty()) {
        reportDroppedRecord(scanner.openFrame(),
                            QStringLiteral("the connection ended inside the frame"));
    }
    if (Terminated || gaveUp || refused) {
        // Whatever was received and not stored is dropped here; the agent, which gets no
        // acknowledgement but a reset, keeps it and sends it again.
        const QString reason =
            refused  ? QStringLiteral("refused from %1: %2").arg(m_peer.address, *refused)
            : gaveUp ? QStringLiteral("the database could not be written in time")
                     : QStringLiteral("the service stopped");
        for (const Received& r : received) {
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
