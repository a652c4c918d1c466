#pragma once
// The lock that holds off every collection server's writes to one print database while a console
// holds its lock. On SQLite the server's own lock does this (one server writes a file). On
// PostgreSQL, where several servers write one database, it is an advisory lock of the database:
// each server's write transaction takes it shared (IngestStatements::lockWrites), the server that
// grants a console its lock takes it exclusively for as long as the console holds it.

#include <QString>
#include <memory>

namespace qmk {

class PrintDatabase;

class ExclusiveWriteLock {
public:
    // Takes the lock on databasePath (a DatabasePath value), waiting for the writes under way
    // (at most the lock timeout). Throws DatabaseError when it cannot be taken.
    explicit ExclusiveWriteLock(const QString& databasePath);
    // Gives it back (with the connection that holds it).
    ~ExclusiveWriteLock();
    ExclusiveWriteLock(const ExclusiveWriteLock&) = delete;
    ExclusiveWriteLock& operator=(const ExclusiveWriteLock&) = delete;

private:
    std::unique_ptr<PrintDatabase> m_holder; // none on SQLite
};

// The advisory lock's key: the same for every program on one database.
inline constexpr qint64 kWriteLockKey = 0x716d6b5772697465; // "qmkWrite"

} // namespace qmk
