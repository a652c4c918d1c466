#include "shared/db/ReadTransaction.h"

#include "shared/db/DatabaseTarget.h"
#include "shared/db/Sql.h"

namespace qmk {

ReadTransaction::ReadTransaction(const QSqlDatabase& db) : m_command(db)
{
    execText(m_command, engineOf(db) == Engine::SQLite
                            ? QStringLiteral("BEGIN DEFERRED TRANSACTION")
                            : QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
}

ReadTransaction::~ReadTransaction()
{
    m_command.exec(QStringLiteral("ROLLBACK TRANSACTION"));
}

} // namespace qmk
