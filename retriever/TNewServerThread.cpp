#include "retriever/TNewServerThread.h"

#include "retriever/RecordFrame.h"
#include "retriever/Sessions.h"
#include "retriever/TdmDatabase.h"
#include "shared/RecordDelivery.h"

#include <QThread>
#include <algorithm>
#include <cstdio>

namespace qmk::retriever {

TNewServerThread::TNewServerThread(TcpSocket& socket, const std::atomic<bool>& terminated,
                                   DatabaseLock& lock, const QString& databasePath)
    : TServerClientThread(socket, terminated), m_lock(lock), m_databasePath(databasePath)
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

void TNewServerThread::writeRecords(std::vector<Received>& records)
{
    size_t written = 0;
    int backOffMs = 100;
    bool failing = false;
    while (written < records.size() && !Terminated) {
        try {
            if (!m_db) {
                m_db = std::make_unique<TdmDatabase>(m_databasePath);
            }
            std::lock_guard guard(m_lock);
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
            }
        } catch (const std::exception& e) {
            if (!failing) {
                std::fprintf(stderr,
                             "qmkRetriever: cannot write records now, trying again until the "
                             "service stops: %s\n",
                             e.what());
                failing = true;
            }
            pause(backOffMs);
            backOffMs = std::min(backOffMs * 2, 2000);
        }
    }
    if (failing && written == records.size()) {
        std::fputs("qmkRetriever: records written again\n", stderr);
    }
    records.erase(records.begin(), records.begin() + qsizetype(written));
}

void TNewServerThread::ClientExecute()
{
    const int timeout = sessionTimeoutMs();
    RecordScanner scanner;
    std::vector<Received> received;
    qsizetype handled = 0; // frames stored, or dropped as unusable
    bool ended = false;    // the agent ended its sending side
    char buffer[1000];
    while (!Terminated) {
        if (ClientSocket.waitReadable(timeout) != TcpSocket::Wait::Ready) {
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
        for (RecordScanner::Result r;
             (r = scanner.next(data, size, record)) != RecordScanner::Result::NeedMore;) {
            if (r == RecordScanner::Result::Record) {
                received.push_back({record, record::decode(record)});
            } else {
                reportDroppedRecord(
                    record,
                    QStringLiteral("frame longer than %1 bytes").arg(RecordScanner::kMaxFrame));
                ++handled;
            }
        }
        const size_t before = received.size();
        writeRecords(received);
        handled += qsizetype(before - received.size());
    }
    if (!scanner.openFrame().isEmpty()) {
        reportDroppedRecord(scanner.openFrame(),
                            QStringLiteral("the connection ended inside the frame"));
    }
    if (Terminated) {
        // Stopping: whatever was received and not stored is dropped here, and the agent, which
        // gets no acknowledgement but a reset, keeps it and sends it again.
        for (const Received& r : received) {
            reportDroppedRecord(r.bytes, QStringLiteral("the service stopped"));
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
