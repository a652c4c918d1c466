#include "shared/db/Transaction.h"

#include "shared/db/DatabaseError.h"

#include <QSqlError>

namespace qmk {

namespace {
const QString kBegin = QStringLiteral("BEGIN IMMEDIATE TRANSACTION");
const QString kCommit = QStringLiteral("COMMIT TRANSACTION");
const QString kRollback = QStringLiteral("ROLLBACK TRANSACTION");
} // namespace

Transaction::Transaction(const QSqlDatabase& db) : m_command(db)
{
    if (!m_command.exec(kBegin)) {
        throw DatabaseError::fromSql(m_command.lastError());
    }
    m_open = true;
}

Transaction::~Transaction()
{
    if (m_open) {
        m_command.exec(kRollback);
    }
}

void Transaction::commit()
{
    if (!m_command.exec(kCommit)) {
        throw DatabaseError::fromSql(m_command.lastError());
    }
    m_open = false;
}

} // namespace qmk
