#include "shared/db/MigrationCheck.h"

#include "shared/db/DatabaseError.h"
#include "shared/db/MonthTotalsSchema.h"
#include "shared/db/Sql.h"

#include <QSqlQuery>

namespace qmk::migration {

namespace {

MonthSums withoutEmpty(MonthSums sums)
{
    sums.removeIf([](const auto& it) { return it.value() == Sums{}; });
    return sums;
}

} // namespace

// The sums of every totals table in part 0, where the tools add (every part, on SQLite and
// after a fresh copy): by month for the month totals, over all ('all') for the totals per
// key.
QList<MonthSums> CopyCheck::totals(const QSqlDatabase& db)
{
    QList<MonthSums> out;
    for (const QString& table : monthTotalsTables()) {
        out << readSums(db, QStringLiteral("SELECT Month, SUM(Jobs), SUM(DocumentPages),"
                                           " SUM(SidesOfPaper), SUM(SheetsOfPaper) FROM %1"
                                           " WHERE Part = 0 GROUP BY Month")
                                .arg(table));
    }
    for (const auto& [table, monthTable] : keyTotalsTables()) {
        out << readSums(db, QStringLiteral("SELECT 'all', SUM(Jobs), SUM(DocumentPages),"
                                           " SUM(SidesOfPaper), SUM(SheetsOfPaper) FROM %1"
                                           " WHERE Part = 0")
                                .arg(table));
    }
    return out;
}

// The totals tables against records by month: each month table the same months, each key
// table their sum.
void CopyCheck::checkTotals(const QList<MonthSums>& tables, const MonthSums& months) const
{
    QStringList names = monthTotalsTables();
    for (const auto& [table, monthTable] : keyTotalsTables()) {
        names << table;
    }
    const MonthSums all{{QStringLiteral("all"), sumOf(months)}};
    for (int i = 0; i < names.size(); ++i) {
        const bool monthly = i < monthTotalsTables().size();
        if (withoutEmpty(tables.at(i)) != withoutEmpty(monthly ? months : all)) {
            throw mismatch(QStringLiteral("the %1totals in %2 are not exact")
                               .arg(monthly ? QStringLiteral("month ") : QString(), names.at(i)));
        }
    }
}

// The records the copy added, and those it left out, against the source, month by month.
void CopyCheck::checkMonths(const MonthSums& added, const MonthSums& sourceMonths)
{
    QStringList months = sourceMonths.keys() + added.keys();
    months.removeDuplicates();
    for (const QString& month : months) {
        const Sums gained = added.value(month) + m_leftOut.value(month);
        if (!(gained == sourceMonths.value(month))) {
            throw mismatch(QStringLiteral("%1: %2 there, %3 here")
                               .arg(month, describe(sourceMonths.value(month)), describe(gained)));
        }
    }
    m_result.months = int(sourceMonths.size());
}

// Compares both sides in the target's transaction of a fresh copy: a difference fails it.
void CopyCheck::verify(const QSqlDatabase& db, const SourceFigures& source)
{
    const QList<qint64> added{m_result.sections, m_result.users, m_result.printers,
                              m_result.records};
    for (int i = 0; i < baseTables().size(); ++i) {
        const qint64 after = rowCount(db, baseTables().at(i).table);
        if (after != added.at(i) ||
            (i == 3 && added.at(i) + m_result.recordsLeftOut != source.rows.at(i))) {
            throw mismatch(QStringLiteral("%1 rows of %2 there, %3 here")
                               .arg(source.rows.at(i))
                               .arg(baseTables().at(i).table)
                               .arg(after));
        }
    }
    const MonthSums afterMonths = readSums(db, recordMonths(QStringLiteral("tblPrintingData")));
    checkMonths(afterMonths, source.months);
    // The totals the upgrade steps made, against the fresh grouping.
    checkTotals(totals(db), afterMonths);
}

// The same for an appended copy, on what it added alone (other writers may add beside it):
// the new sections, users and printers by their keys, the records it inserted against the
// source, and the totals of part 0 (see TotalsPartsSchema.h) grown by exactly their sums.
void CopyCheck::verifyAppend(const QSqlDatabase& db, const SourceFigures& source,
                             const MonthSums& inserted, const QList<MonthSums>& totalsBefore)
{
    const QList<qint64> added{m_result.sections, m_result.users, m_result.printers};
    for (int i = 0; i < 3; ++i) {
        const CopiedTable& t = baseTables().at(i);
        const qint64 there =
            firstColumn(runQuery(db, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 IN"
                                                    " (SELECT TargetID FROM %3 WHERE New = 1)")
                                         .arg(t.table, t.columns.first(), keyMap(t))))
                .value(0)
                .toLongLong();
        if (there != added.at(i)) {
            throw mismatch(QStringLiteral("%1 new rows of %2 there, %3 here")
                               .arg(added.at(i))
                               .arg(t.table)
                               .arg(there));
        }
    }
    if (sumOf(inserted).jobs != m_result.records ||
        m_result.records + m_result.recordsLeftOut != source.rows.at(3)) {
        throw mismatch(QStringLiteral("%1 records there, %2 here")
                           .arg(source.rows.at(3))
                           .arg(sumOf(inserted).jobs));
    }
    checkMonths(inserted, source.months);
    QList<MonthSums> grown;
    const QList<MonthSums> after = totals(db);
    for (int i = 0; i < after.size(); ++i) {
        grown << difference(after.at(i), totalsBefore.at(i));
    }
    checkTotals(grown, inserted);
}

DatabaseError CopyCheck::mismatch(const QString& what) const
{
    return DatabaseError(QStringLiteral("The copy in %1 does not agree with %2 (%3). Nothing"
                                        " was written.")
                             .arg(m_result.target, m_result.source, what));
}

} // namespace qmk::migration
