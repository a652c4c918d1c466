#include "shared/db/SchemaUpgrades.h"

#include "shared/db/DatabaseError.h"
#include "shared/db/Transaction.h"

#include <QSqlError>
#include <QSqlQuery>

namespace qmk {

const std::vector<SchemaUpgrade>& schemaUpgrades()
{
    static const std::vector<SchemaUpgrade> upgrades{};
    return upgrades;
}

namespace {

void exec(QSqlQuery& q, const QString& sql)
{
    if (!q.exec(sql)) {
        throw DatabaseError::fromSql(q.lastError());
    }
}

} // namespace

int schemaVersion(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    exec(q, QStringLiteral("PRAGMA user_version"));
    return q.next() ? q.value(0).toInt() : 0;
}

void applySchemaUpgrades(const QSqlDatabase& db, const std::vector<SchemaUpgrade>& upgrades)
{
    if (upgrades.empty() || schemaVersion(db) >= upgrades.back().version) {
        return; // the usual case: nothing to write, so a file opened only to read stays as it is
    }
    for (const SchemaUpgrade& step : upgrades) {
        Transaction transaction(db);
        // Read again inside the transaction: another program may have upgraded the file.
        if (schemaVersion(db) >= step.version) {
            continue;
        }
        QSqlQuery q(db);
        for (const QString& statement : step.statements) {
            exec(q, statement);
        }
        // A pragma takes no bound values; the version is a number of this program's own.
        exec(q, QStringLiteral("PRAGMA user_version = %1").arg(step.version));
        q = QSqlQuery();
        transaction.commit();
    }
}

} // namespace qmk
