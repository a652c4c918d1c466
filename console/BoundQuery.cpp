/*
 * Prepares, binds and executes one statement, turning a failure of either step into a
 * DatabaseError; errors met later while reading rows are left to the caller.
 */
#include "console/BoundQuery.h"

#include "shared/db/DatabaseError.h"

#include <QSqlError>

namespace qmk::console {

QSqlQuery runBound(const QSqlDatabase& db, const QString& sql, BoundValues values)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        throw DatabaseError::fromSql(q.lastError());
    }
    for (const auto& [name, value] : values) {
        q.bindValue(name, value);
    }
    if (!q.exec()) {
        throw DatabaseError::fromSql(q.lastError());
    }
    return q;
}

} // namespace qmk::console
