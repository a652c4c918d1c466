#include "shared/db/SchemaUpgrades.h"

#include "shared/db/DatabaseError.h"
#include "shared/db/MonthTotalsSchema.h"
#include "shared/db/SectionTotalsSchema.h"
#include "shared/db/Sql.h"
#include "shared/db/Transaction.h"

#include <QSqlError>
#include <QSqlQuery>

namespace qmk {

const std::vector<SchemaUpgrade>& schemaUpgrades()
{
    static const std::vector<SchemaUpgrade> upgrades{
        {1, monthTotalsStatements()},
        {2, keyTotalsStatements()},
        {3, sectionTotalsStatements()},
    };
    return upgrades;
}

namespace {} // namespace

int schemaVersion(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    execText(q, QStringLiteral("PRAGMA user_version"));
    return q.next() ? q.value(0).toInt() : 0;
}

void setSchemaVersion(const QSqlDatabase& db, int version)
{
    // A pragma takes no bound values; the version is a number of this program's own.
    QSqlQuery q(db);
    execText(q, QStringLiteral("PRAGMA user_version = %1").arg(version));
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
            execText(q, statement);
        }
        q = QSqlQuery();
        setSchemaVersion(db, step.version);
        transaction.commit();
    }
}

} // namespace qmk
