#include "console/core/DataDeletion.h"

#include "shared/db/CostSchema.h"
#include "shared/db/MonthTotalsSchema.h"
#include "shared/db/PrintDatabase.h"
#include "shared/db/ReadTransaction.h"
#include "shared/db/Sql.h"
#include "shared/db/SuspendedTriggers.h"
#include "shared/db/Transaction.h"

#include <QLocale>

namespace qmk::console {

namespace {

const QString kDeleteAll = QStringLiteral("DELETE FROM tblPrintingData;");
// With the head of the cut-off's month gone, the rest before the cut-off.
const QString kDeleteBeforeMonth =
    QStringLiteral("DELETE FROM tblPrintingData WHERE dbDateTime < :month;");
// Records stamped within the cut-off's month but before the cut-off: a well-formed stamp is never
// there, so this is an empty range of the time index unless a stamp has another form; such rows go
// with the delete trigger in place, so that their month's totals stay right.
const QString kDeleteMonthHead =
    QStringLiteral("DELETE FROM tblPrintingData WHERE dbDateTime >= :month AND dbDateTime < :dt;");
const QString kCountMonthHead = QStringLiteral(
    "SELECT COUNT(*) FROM tblPrintingData WHERE dbDateTime >= :month AND dbDateTime < :dt");
const QString kCountAll = QStringLiteral("SELECT COALESCE(SUM(Jobs), 0) FROM tblMonthPrinter");
const QString kCountBefore =
    QStringLiteral("SELECT COALESCE(SUM(Jobs), 0) FROM tblMonthPrinter WHERE Month < :month");
const QString kDeleteTotals = QStringLiteral("DELETE FROM %1;");
const QString kDeleteTotalsBefore = QStringLiteral("DELETE FROM %1 WHERE Month < :month;");

} // namespace

QDateTime deletionCutoff(int year, int month)
{
    return QDateTime(QDate(year, month, 1).addMonths(1), QTime(0, 0));
}

QString deletionQuestion(std::optional<std::pair<int, int>> yearMonth)
{
    if (!yearMonth) {
        return QStringLiteral("全てのプリントデータを削除します。");
    }
    return QStringLiteral("%1年%2月以前のプリントデータを削除します。")
        .arg(yearMonth->first)
        .arg(yearMonth->second);
}

DeletionCount countPrintData(const QSqlDatabase& db, const std::optional<QDateTime>& cutoff)
{
    const auto number = [](QSqlQuery q) { return q.next() ? q.value(0).toLongLong() : 0; };
    DeletionCount out;
    // One read transaction, so that both figures are of the same rows.
    const ReadTransaction snapshot(db);
    out.all = number(runQuery(db, kCountAll));
    if (!cutoff) {
        out.records = out.all;
    } else {
        const QString dt = toDbDateTime(*cutoff);
        const QString month = dt.left(7);
        out.records =
            number(runQuery(db, kCountBefore, {{QStringLiteral(":month"), month}})) +
            number(runQuery(db, kCountMonthHead,
                            {{QStringLiteral(":month"), month}, {QStringLiteral(":dt"), dt}}));
    }
    return out;
}

QString deletionCountText(const DeletionCount& count)
{
    const double percent = count.all > 0 ? 100.0 * double(count.records) / double(count.all) : 0.0;
    return QStringLiteral("全 %1 件のうち %2 件 (%3 %) が削除されます。")
        .arg(QLocale().toString(count.all), QLocale().toString(count.records),
             QLocale().toString(percent, 'f', 0));
}

QString deletionDoneText(qint64 records)
{
    return QStringLiteral("%1 件のプリントデータを削除しました。").arg(QLocale().toString(records));
}

qint64 deletePrintData(const QSqlDatabase& db, const std::optional<QDateTime>& cutoff)
{
    qint64 deleted = 0;
    Q_ASSERT(!cutoff || (cutoff->date().day() == 1 && cutoff->time() == QTime(0, 0)));
    const QString dt = cutoff ? toDbDateTime(*cutoff) : QString();
    const QString month = dt.left(7); // "yyyy-MM": the totals of every month before it go
    Transaction t(db);
    if (cutoff) {
        deleted += runQuery(db, kDeleteMonthHead,
                            {{QStringLiteral(":month"), month}, {QStringLiteral(":dt"), dt}})
                       .numRowsAffected();
    }
    // Without the delete triggers the delete runs at the engine's own speed; the totals are
    // put right below, all within the transaction.
    SuspendedTriggers triggers(db, QStringLiteral("tblPrintingData"),
                               {QLatin1String(kMonthTotalsDeleteTrigger),
                                QLatin1String(kKeyTotalsDeleteTrigger),
                                QLatin1String(kCostTotalsDeleteTrigger)});
    // The cost totals' months go below, so their rows need not be taken from the sections'.
    SuspendedTriggers costTriggers(db, QLatin1String(kCostTotalsTable),
                                   {QLatin1String(kSectionCostDeleteTrigger)});
    const QStringList costTables{QLatin1String(kCostTotalsTable), QLatin1String(kSectionCostTable)};
    if (cutoff) {
        // Every row stamped before the cut-off's month, and so every row of the months before it.
        deleted +=
            runQuery(db, kDeleteBeforeMonth, {{QStringLiteral(":month"), month}}).numRowsAffected();
        for (const QString& statement : keyTotalsLessMonthsBefore()) {
            if (statement.contains(u":month")) {
                runQuery(db, statement, {{QStringLiteral(":month"), month}});
            } else {
                runQuery(db, statement);
            }
        }
        for (const QString& table : monthTotalsTables() + costTables) {
            runQuery(db, kDeleteTotalsBefore.arg(table), {{QStringLiteral(":month"), month}});
        }
    } else {
        deleted += runQuery(db, kDeleteAll).numRowsAffected();
        for (const auto& [keyTable, monthTable] : keyTotalsTables()) {
            runQuery(db, kDeleteTotals.arg(keyTable));
            runQuery(db, kDeleteTotals.arg(monthTable));
        }
        for (const QString& table : costTables) {
            runQuery(db, kDeleteTotals.arg(table));
        }
    }
    costTriggers.restore();
    triggers.restore();
    t.commit();
    return deleted;
}

} // namespace qmk::console
