#pragma once
// The lock that holds off every collection server's writes to one print database while a console
// holds its lock. On SQLite the server's own lock does this (one server writes a file). On
// PostgreSQL, where several servers write one database, it is an advisory lock of the database:
// each server's write transaction takes it shared (IngestStatements::lockWrites), the server that
// grants a console its lock takes it exclusively for as long as the console holds it.
//
// No writer holds anything for long when it stops answering (its program frozen, its machine or
// its network gone): every writer's session, and the holder of the exclusive lock, has a lease
// (leaseWrites) after which the database ends a transaction left idle, with all its locks. The
// exclusive lock is held in such a transaction, kept alive by renew().

#include "shared/db/Transaction.h"

#include <QSqlDatabase>
#include <QString>
#include <memory>
#include <optional>

namespace qmk {

class PrintDatabase;

class ExclusiveWriteLock {
public:
    // Takes the lock on databasePath (a DatabasePath value), waiting for the writes under way
    // (at most the lock timeout). Throws DatabaseError when it cannot be taken.
    explicit ExclusiveWriteLock(const QString& databasePath);
    // Gives it back (with the transaction that holds it).
    ~ExclusiveWriteLock();
    ExclusiveWriteLock(const ExclusiveWriteLock&) = delete;
    ExclusiveWriteLock& operator=(const ExclusiveWriteLock&) = delete;

    // Keeps the lease: call at least every renewIntervalMs(). Throws DatabaseError when the
    // lock is lost (the database ended the session).
    void renew();
    // 0 on SQLite, where there is nothing to renew.
    int renewIntervalMs() const;

private:
    std::unique_ptr<PrintDatabase> m_holder; // none on SQLite
    std::optional<Transaction> m_transaction;
};

// How long a writer's transaction may stay idle before the database ends it (5 s;
// QMK_DB_LEASE_MS for tests).
int writeLeaseMs();
// Gives a PostgreSQL session the writers' lease and TCP keepalives (nothing on SQLite). Throws
// DatabaseError.
void leaseWrites(const QSqlDatabase& db);
// Takes a part of the totals (see TotalsPartsSchema.h) that no other session holds, for the
// life of the connection, and makes it the session's: the number, 0 on SQLite. Throws
// DatabaseError.
int claimTotalsPart(const QSqlDatabase& db);

// The advisory lock's key: the same for every program on one database.
inline constexpr qint64 kWriteLockKey = 0x716d6b5772697465; // "qmkWrite"
// The key space of the totals parts' advisory locks.
inline constexpr int kTotalsPartSpace = 0x716d6b50; // "qmkP"

} // namespace qmk
