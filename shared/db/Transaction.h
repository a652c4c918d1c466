#pragma once
// A write transaction on a print database connection, rolled back unless committed.

#include <QSqlDatabase>
#include <QSqlQuery>

namespace qmk {

class Transaction {
public:
    // On SQLite, begins at once as the one writer, so that what the transaction reads stays true
    // until it commits. On PostgreSQL, a read-committed transaction among other writers: what
    // must hold across them is kept by constraints and row locks. Throws DatabaseError.
    explicit Transaction(const QSqlDatabase& db);
    // Rolls back unless committed.
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Throws DatabaseError; the transaction is then rolled back when the guard goes.
    void commit();

private:
    QSqlQuery m_command;
    bool m_open = false;
};

} // namespace qmk
