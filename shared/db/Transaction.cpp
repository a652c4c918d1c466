/*
 * Ties a transaction to the lifetime of an object: the constructor begins it, commit() ends it,
 * and destruction without a successful commit rolls it back.
 */
#include "shared/db/Transaction.h"

#include "shared/db/DatabaseError.h"
#include "shared/db/DatabaseTarget.h"

#include <QSqlError>

namespace qmk {

namespace {
// SQLite takes the writer lock at once; PostgreSQL writers lock rows, not the database.
const QString kBegin = QStringLiteral("BEGIN IMMEDIATE TRANSACTION");
const QString kBeginPostgreSql = QStringLiteral("BEGIN TRANSACTION");
const QString kCommit = QStringLiteral("COMMIT TRANSACTION");
const QString kRollback = QStringLiteral("ROLLBACK TRANSACTION");
} // namespace

Transaction::Transaction(const QSqlDatabase& db) : m_command(db)
{
    if (!m_command.exec(engineOf(db) == Engine::SQLite ? kBegin : kBeginPostgreSql)) {
        throw DatabaseError::fromSql(m_command.lastError(), m_command.driver());
    }
    m_open = true;
}

Transaction::~Transaction()
{
    if (m_open) {
        // The result is ignored, since a destructor must not throw.
        m_command.exec(kRollback);
    }
}

void Transaction::commit()
{
    if (!m_command.exec(kCommit)) {
        throw DatabaseError::fromSql(m_command.lastError(), m_command.driver());
    }
    // Reached only after a successful commit; when COMMIT fails, the transaction still counts as
    // open and the destructor rolls it back.
    m_open = false;
}

} // namespace qmk
