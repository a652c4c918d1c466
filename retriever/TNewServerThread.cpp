#include "retriever/TNewServerThread.h"

#include "retriever/RecordFrame.h"
#include "retriever/Sessions.h"
#include "retriever/TdmDatabase.h"
#include "shared/TdmRegistryCtl.h"

#include <cstdio>
#include <memory>

namespace qmk {

TNewServerThread::TNewServerThread(TcpSocket& socket, const std::atomic<bool>& terminated,
                                   DatabaseLock& lock)
    : TServerClientThread(socket, terminated), m_lock(lock)
{}

void TNewServerThread::HandleRecord(TdmDatabase& db, const record::Decoded& record)
{
    db.BeginTransaction();
    int userId = 0;
    int printerId = 0;
    try {
        userId = db.FindOrAddUser(record.userName);
        printerId = db.FindOrAddPrinter(record.printerName);
    } catch (const DatabaseError&) {
        db.RollbackTransaction();
        return;
    }
    db.AddPrintingData(record, userId, printerId);
    db.CommitTransaction();
}

void TNewServerThread::ClientExecute()
{
    std::lock_guard guard(m_lock);
    if (Terminated) {
        return; // the service stopped while this session waited: give the lock back at once
    }
    std::unique_ptr<TdmDatabase> db;
    try {
        db = std::make_unique<TdmDatabase>(
            TdmRegistryCtl().ReadSettingString(QStringLiteral("DatabasePath")));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qmkRetriever: %s\n", e.what());
        return;
    }
    const int timeout = sessionTimeoutMs();
    QByteArray carryOver;
    char buffer[1000];
    while (!Terminated) {
        if (ClientSocket.waitReadable(timeout) != TcpSocket::Wait::Ready) {
            break;
        }
        const qsizetype n = ClientSocket.receive(buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        const QByteArray text = carryOver + QByteArray(buffer, n);
        QByteArray record;
        try {
            int position = 1;
            while ((position = ExtractRecord(text, int(text.size()), position, record)) != 0) {
                HandleRecord(*db, record::decode(record));
            }
            carryOver = record;
        } catch (const DatabaseError&) {
            // The rest of this receive is abandoned; the carry-over from before stays.
            db->RollbackTransaction();
        }
    }
    ClientSocket.shutdown();
}

} // namespace qmk
