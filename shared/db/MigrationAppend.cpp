// qmkmigrate's append: the source's rows staged first, then merged into a target that may
// be in use, keys mapped and totals grouped.
#include "shared/db/MigrationCopy.h"

#include "shared/db/CostSchema.h"
#include "shared/db/DatabaseTarget.h"
#include "shared/db/SchemaUpgrades.h"
#include "shared/db/Sql.h"
#include "shared/db/SuspendedTriggers.h"
#include "shared/db/TotalsPartsSchema.h"
#include "shared/db/Transaction.h"
#include "shared/db/WriteLock.h"

#include <QSqlQuery>

namespace qmk::migration {

void Migration::appendCopy(const QSqlDatabase& src, const QSqlDatabase& db,
                           const SourceFigures& source)
{
    const Engine engine = engineOf(db);
    const bool sqlite = engine == Engine::SQLite;
    const MonthSums staged = stage(src, db, source.total);
    step(QStringLiteral("merging"));
    Transaction transaction(db);
    QSqlQuery q(db);
    // Into an empty target the rows keep their keys and row numbers: the sequences are then
    // moved past them, which no one may do beside other writers, so that copy holds them off.
    const bool keep = targetEmpty(db);
    if (!sqlite) {
        execText(q, QStringLiteral("SET LOCAL work_mem = '256MB'"));
        runQuery(db, (keep ? QStringLiteral("SELECT pg_advisory_xact_lock(%1)")
                           : QStringLiteral("SELECT pg_advisory_xact_lock_shared(%1)"))
                         .arg(kWriteLockKey));
    }
    runSchemaSteps(db);
    const qint64 lastRow =
        firstColumn(
            runQuery(db, QStringLiteral("SELECT COALESCE(MAX(rowid), 0) FROM tblPrintingData")))
            .value(0)
            .toLongLong();
    const QList<MonthSums> totalsBefore = CopyCheck::totals(db);
    if (!sqlite && !keep) {
        for (const QString& sql : advanceKeySequences()) {
            runQuery(db, sql);
        }
    }
    const QList<CopiedTable>& t = baseTables();
    for (int i = 0; i < 3; ++i) {
        for (const QString& sql : mapKeys(t.at(i), engine, keep)) {
            execText(q, sql);
        }
        execText(q, addNewRows(t.at(i)));
    }
    const QString added = addedRecords(engine);
    const std::initializer_list<std::pair<QString, QVariant>> last{
        {QStringLiteral(":rowid"), lastRow}};
    addStagedRecords(db, keep, added, last);
    const auto newRows = [&](const CopiedTable& table) {
        QSqlQuery n = runQuery(
            db, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE New = 1").arg(keyMap(table)));
        return n.next() ? n.value(0).toLongLong() : 0;
    };
    m_result.sections = newRows(t.at(0));
    m_result.users = newRows(t.at(1));
    m_result.printers = newRows(t.at(2));
    const MonthSums inserted =
        readSums(db, recordMonths(QStringLiteral("tblPrintingData AS s"), added),
                 sqlite ? last : decltype(last){});
    // The staged records not added: the target held them already.
    const MonthSums held = difference(staged, inserted);
    for (auto it = held.cbegin(); it != held.cend(); ++it) {
        m_leftOut[it.key()] = m_leftOut.value(it.key()) + *it;
    }
    m_result.recordsLeftOut += sumOf(held).jobs;
    if (!sqlite && keep) {
        for (const QString& sql : moveSequences()) {
            runQuery(db, sql);
        }
    }
    if (keep) {
        // Into an empty target the keys are the source's, so its side tables hold.
        copySideTables(src, db);
    }
    step(QStringLiteral("checking"));
    CopyCheck(m_result, m_leftOut).verifyAppend(db, source, inserted, totalsBefore);
    commit(transaction);
    // The staging tables go with the connection. Planner statistics for the new rows, for
    // the first reports: the copy is committed, so a failure here changes nothing.
    if (!sqlite) {
        q.exec(QStringLiteral("ANALYZE tblPrintingData"));
    }
}

// The staged records added to tblPrintingData, and their totals: added names the records added
// (after the row number last binds, on SQLite).
void Migration::addStagedRecords(const QSqlDatabase& db, bool keep, const QString& added,
                                 const std::initializer_list<std::pair<QString, QVariant>>& last)
{
    const Engine engine = engineOf(db);
    QSqlQuery q(db);
    if (engine == Engine::SQLite) {
        // The rows at the engine's speed, their totals grouped after them.
        SuspendedTriggers triggers(db, QStringLiteral("tblPrintingData"),
                                   totalsInsertTriggers() +
                                       QStringList{QLatin1String(kCostTotalsInsertTrigger)});
        execText(q, addRecords(engine, keep));
        m_result.records = q.numRowsAffected();
        const QStringList grouped = addRecordsToTotals(added, engine)
                                    << addRecordsToCostTotals(added, engine);
        for (const QString& sql : grouped) {
            runQuery(db, sql, last);
        }
        triggers.restore();
    } else {
        // The insert triggers add the totals of the statement's rows, grouped.
        execText(q, addRecords(engine, keep));
        m_result.records = q.numRowsAffected();
    }
}

MonthSums Migration::stage(const QSqlDatabase& src, const QSqlDatabase& db, qint64 total)
{
    const Engine engine = engineOf(db);
    QSqlQuery q(db);
    // Deferred on SQLite: writing the temporary tables locks none of the file's.
    execText(q, QStringLiteral("BEGIN"));
    try {
        for (const QString& sql : stagingTables(engine)) {
            execText(q, sql);
        }
        qint64 done = 0;
        for (const CopiedTable& t : baseTables()) {
            copyRows(src, db, t, t.staging, done, total);
        }
        execText(q, QStringLiteral("COMMIT"));
    } catch (...) {
        q.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    if (engine == Engine::PostgreSQL) {
        // Statistics for the merge's plans: a temporary table has none of its own.
        for (const CopiedTable& t : baseTables()) {
            execText(q, QStringLiteral("ANALYZE ") + t.staging);
        }
    }
    return readSums(db, recordMonths(QStringLiteral("tmpMigrateData")));
}

} // namespace qmk::migration
