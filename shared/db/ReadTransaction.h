#pragma once
// A read transaction: every statement within it sees the database as it stood at its first read,
// so that the figures of several statements agree with one another. SQLite: a deferred
// transaction, one snapshot of the write-ahead log; PostgreSQL: repeatable read, read-only.
// Neither holds off a writer. It writes nothing and is rolled back when the guard goes.

#include <QSqlDatabase>
#include <QSqlQuery>

namespace qmk {

class ReadTransaction {
public:
    // Throws DatabaseError.
    explicit ReadTransaction(const QSqlDatabase& db);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    QSqlQuery m_command;
};

} // namespace qmk
