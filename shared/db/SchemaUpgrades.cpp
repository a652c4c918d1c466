#include "shared/db/SchemaUpgrades.h"

#include "shared/db/CostSchema.h"
#include "shared/db/DatabaseError.h"
#include "shared/db/DirectorySyncSchema.h"
#include "shared/db/MonthTotalsSchema.h"
#include "shared/db/PaperTotalsSchema.h"
#include "shared/db/SectionTotalsSchema.h"
#include "shared/db/Sql.h"
#include "shared/db/TotalsPartsSchema.h"
#include "shared/db/Transaction.h"

#include <QSqlError>
#include <QSqlQuery>

namespace qmk {

namespace {

// Step 4: an index per user, printer and computer with the time stamp (and the row, which
// SQLite keeps in every index), so that the records of a few keys come newest first without
// walking the whole time index. The user and printer indexes take the place of those by the key
// alone, which they serve as well.
QStringList keyTimeIndexStatements(Engine engine)
{
    const QString row = engine == Engine::SQLite ? QString() : QStringLiteral(", rowid");
    QStringList out{QStringLiteral("DROP INDEX IF EXISTS ixPrintingDataUser"),
                    QStringLiteral("DROP INDEX IF EXISTS ixPrintingDataPrinter")};
    for (const char* key : {"User", "Printer"}) {
        out << QStringLiteral("CREATE INDEX ixPrintingData%1Time ON tblPrintingData"
                              " (%1ID, dbDateTime%2)")
                   .arg(QLatin1String(key), row);
    }
    return out << QStringLiteral("CREATE INDEX ixPrintingDataComputerTime ON tblPrintingData"
                                 " (ComputerName, dbDateTime%1)")
                      .arg(row);
}

} // namespace

const std::vector<SchemaUpgrade>& schemaUpgrades()
{
    static const std::vector<SchemaUpgrade> upgrades{
        {1, monthTotalsStatements(Engine::SQLite), monthTotalsStatements(Engine::PostgreSQL)},
        {2, keyTotalsStatements(Engine::SQLite), keyTotalsStatements(Engine::PostgreSQL)},
        {3, sectionTotalsStatements(Engine::SQLite), sectionTotalsStatements(Engine::PostgreSQL)},
        {4, keyTimeIndexStatements(Engine::SQLite), keyTimeIndexStatements(Engine::PostgreSQL)},
        // Colour, paper size and how exact the pages are, with their month totals.
        {5, paperTotalsStatements(Engine::SQLite), paperTotalsStatements(Engine::PostgreSQL)},
        // The directory sync's sections and runs.
        {6, directorySyncStatements()},
        // The totals in parts, so that writers never wait on one another's totals rows.
        {7, totalsPartsStatements(Engine::SQLite), totalsPartsStatements(Engine::PostgreSQL)},
        // The colour pages' own month totals, of the records that tell their colour.
        {8, colorTotalsStatements(Engine::SQLite), colorTotalsStatements(Engine::PostgreSQL)},
        // Costs, prices, budgets and the mailed reports.
        {9, costStatements(Engine::SQLite), costStatements(Engine::PostgreSQL)},
    };
    return upgrades;
}

const QStringList& SchemaUpgrade::statementsFor(Engine engine) const
{
    return engine == Engine::PostgreSQL && !postgresqlStatements.isEmpty() ? postgresqlStatements
                                                                           : statements;
}

int latestSchemaVersion()
{
    return schemaUpgrades().empty() ? 0 : schemaUpgrades().back().version;
}

int schemaVersion(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    execText(q, engineOf(db) == Engine::SQLite
                    ? QStringLiteral("PRAGMA user_version")
                    : QStringLiteral("SELECT Version FROM tblSchemaVersion"));
    return q.next() ? q.value(0).toInt() : 0;
}

void setSchemaVersion(const QSqlDatabase& db, int version)
{
    // A pragma takes no bound values; the version is a number of this program's own.
    QSqlQuery q(db);
    execText(q, engineOf(db) == Engine::SQLite
                    ? QStringLiteral("PRAGMA user_version = %1").arg(version)
                    : QStringLiteral("UPDATE tblSchemaVersion SET Version = %1").arg(version));
}

void applySchemaUpgrades(const QSqlDatabase& db, const std::vector<SchemaUpgrade>& upgrades)
{
    if (upgrades.empty() || schemaVersion(db) >= upgrades.back().version) {
        return; // the usual case: nothing to write, so a file opened only to read stays as it is
    }
    const Engine engine = engineOf(db);
    for (const SchemaUpgrade& step : upgrades) {
        Transaction transaction(db);
        QSqlQuery q(db);
        if (engine == Engine::PostgreSQL) {
            // Upgrades from two programs at once take turns; SQLite's writer lock does this.
            execText(q, QStringLiteral("LOCK TABLE tblSchemaVersion IN EXCLUSIVE MODE"));
        }
        // Read again inside the transaction: another program may have upgraded the database.
        if (schemaVersion(db) >= step.version) {
            continue;
        }
        for (const QString& statement : step.statementsFor(engine)) {
            execText(q, statement);
        }
        q = QSqlQuery();
        setSchemaVersion(db, step.version);
        transaction.commit();
    }
}

void runSchemaSteps(const QSqlDatabase& db)
{
    const int version = schemaVersion(db);
    const Engine engine = engineOf(db);
    QSqlQuery q(db);
    for (const SchemaUpgrade& step : schemaUpgrades()) {
        if (step.version > version) {
            for (const QString& statement : step.statementsFor(engine)) {
                execText(q, statement);
            }
        }
    }
    q = QSqlQuery();
    if (latestSchemaVersion() > version) {
        setSchemaVersion(db, latestSchemaVersion());
    }
}

} // namespace qmk
