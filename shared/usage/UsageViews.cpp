#include "shared/usage/UsageViews.h"

#include "shared/db/PrintDatabase.h"
#include "shared/db/SqlDialect.h"
#include "shared/usage/MonthTotals.h"
#include "shared/usage/SectionTargets.h"

#include <QMap>
#include <QSqlError>
#include <QSqlRecord>
#include <algorithm>

namespace qmk {

namespace {

// How the whole months of a period are summed: the month totals inside it, or (when fewer months
// of data lie outside it) the totals over every month less the month totals outside it.
enum class Months { Inside, AllLessOutside };

// The per-key sums of a period: the whole months from the totals, the parts of months at the ends
// from the print data (alias d), grouped by group (the key, or an expression of it) and named key.
// filter narrows both, on the totals table's and on d's PrinterID. A key none of whose records
// lies in the period has no row.
QString periodSums(const SqlDialect& sql, Months months, const QString& key, const QString& totals,
                   const QString& group, const QString& filter = QString())
{
    const auto narrowed = [&](const QString& table) {
        return filter.isEmpty() ? QString() : filter.arg(table);
    };
    const QString columns = QStringLiteral("%1, %2Jobs, %2DocumentPages, %2SidesOfPaper,"
                                           " %2SheetsOfPaper, CAST(NULL AS INTEGER) AS ColorPages,"
                                           " CAST(NULL AS INTEGER) AS ColorTold FROM %3");
    QString whole;
    if (months == Months::Inside) {
        whole = QStringLiteral("SELECT ") + columns.arg(key, QString(), totals) +
                QStringLiteral(" WHERE Month >= :firstMonth AND Month < :endMonth%1")
                    .arg(narrowed(totals));
    } else {
        const QString all =
            QString(totals).replace(QStringLiteral("tblMonth"), QStringLiteral("tblTotal"));
        // The months before and after the period as two ranges, so that each is read from the
        // totals' key on either engine.
        const QString less = QStringLiteral(" UNION ALL SELECT ") +
                             columns.arg(key, QStringLiteral("-"), totals) +
                             QStringLiteral(" WHERE Month %1%2");
        whole = QStringLiteral("SELECT ") + columns.arg(key, QString(), all) +
                (filter.isEmpty() ? QString() : QStringLiteral(" WHERE 1 = 1") + narrowed(all)) +
                less.arg(QStringLiteral("< :firstMonth"), narrowed(totals)) +
                less.arg(QStringLiteral(">= :endMonth"), narrowed(totals));
    }
    // The colour of the whole months from their own totals (the records that tell it), read by
    // their months whichever way the other sums are read: a key with none has NULL colour.
    const QString color = QStringLiteral(" UNION ALL SELECT %1, 0, 0, 0, 0, ColorPages,"
                                         " DocumentPages FROM tblMonthColor"
                                         " WHERE Month >= :firstMonth AND Month < :endMonth%2")
                              .arg(key, narrowed(QStringLiteral("tblMonthColor")));
    const QString data = QStringLiteral(
        " UNION ALL SELECT d.%1, 1, d.DocumentPages, d.SidesOfPaper, d.SheetsOfPaper,"
        " d.ColorPages, CASE WHEN d.ColorPages IS NULL THEN 0 ELSE d.DocumentPages"
        " END FROM tblPrintingData AS d%4"
        " WHERE d.dbDateTime >= :%2Start AND d.dbDateTime < :%2End%3");
    const QString index = sql.indexedBy(QStringLiteral("ixPrintingDataDateTime"));
    return QStringLiteral("SELECT %1 AS %2, %3 AS sum1, %4 AS sum2, %5 AS sum3, %6 AS cp, %7 AS ct"
                          " FROM (")
               .arg(group, key, sql.sum(QStringLiteral("DocumentPages")),
                    sql.sum(QStringLiteral("SidesOfPaper")),
                    sql.sum(QStringLiteral("SheetsOfPaper")), sql.sum(QStringLiteral("ColorPages")),
                    QStringLiteral("COALESCE(%1, 0)").arg(sql.sum(QStringLiteral("ColorTold")))) +
           whole + color +
           data.arg(key, QStringLiteral("head"), narrowed(QStringLiteral("d")), index) +
           data.arg(key, QStringLiteral("tail"), narrowed(QStringLiteral("d")), index) +
           QStringLiteral(") AS p GROUP BY %1 HAVING SUM(Jobs) > 0").arg(group);
}

// The chosen printer and the members of its group, as one list: PostgreSQL then joins it to the
// month totals by their key (PrinterID, Month) and to the records of a time range, where an OR
// would have it scan every month total.
QString printerFilter()
{
    return QStringLiteral(" AND %1.PrinterID IN (SELECT :JPrinterID UNION"
                          " SELECT PrinterID FROM tblPrintingMachineInfo"
                          " WHERE ParentPrinterID = :PPrinterID)");
}

// The per-section sums of the users' sums, by the section name target gives for a user row u
// (named once in a derived table: a name with bound values cannot be repeated in GROUP BY).
QString sectionSums(const SqlDialect& sql, const QString& userSums,
                    const QString& target = QStringLiteral("u.TargetLevelName"))
{
    const QString name = sql.caseless(QStringLiteral("s.tName"));
    return QStringLiteral("SELECT %1 AS nma, %2 AS dpa, %3 AS spa, %4 AS rta, %7 AS sides,"
                          " %8 AS cp, %9 AS ct FROM"
                          " (SELECT %6 AS tName, t.sum1, t.sum2, t.sum3, t.cp, t.ct FROM (%5) AS t"
                          " LEFT JOIN tblUserInfo AS u ON t.UserID = u.UserID) AS s"
                          " GROUP BY %1 ORDER BY %1 NULLS FIRST")
        .arg(name, sql.sum(QStringLiteral("s.sum1")), sql.sum(QStringLiteral("s.sum3")),
             sql.savingRate(QStringLiteral("SUM(s.sum1)"), QStringLiteral("SUM(s.sum3)")), userSums,
             target, sql.sum(QStringLiteral("s.sum2")), sql.sum(QStringLiteral("s.cp")),
             sql.sum(QStringLiteral("s.ct")));
}

// The user sums of a section view: of every printer, or of the chosen one and its group.
QString sectionUserSums(const SqlDialect& sql, UsageView view, Months months)
{
    const QString uid = QStringLiteral("UserID");
    return view == UsageView::Sections
               ? periodSums(sql, months, uid, QStringLiteral("tblMonthUser"), uid)
               : periodSums(sql, months, uid, QStringLiteral("tblMonthUserPrinter"), uid,
                            printerFilter());
}

QString statement(const SqlDialect& sql, UsageView view, Months months)
{
    const QString uid = QStringLiteral("UserID");
    switch (view) {
    case UsageView::Jobs:
        break; // read by pages: JobList.h
    case UsageView::Users:
        return QStringLiteral("SELECT u.UserName, t.sum1, t.sum2, t.sum3, %1 AS rate, t.cp, t.ct"
                              " FROM (%2) AS t"
                              " LEFT JOIN tblUserInfo AS u ON t.UserID = u.UserID"
                              " ORDER BY t.UserID")
            .arg(sql.savingRate(QStringLiteral("t.sum1"), QStringLiteral("t.sum3")),
                 periodSums(sql, months, uid, QStringLiteral("tblMonthUser"), uid));
    case UsageView::Printers: {
        const QString id = QStringLiteral("PrinterID");
        return QStringLiteral("SELECT m.CommonPrinterName, %1 AS sum1, %2 AS sum2, %3 AS sum3,"
                              " %4 AS rate, %6 AS cp, %7 AS ct FROM (%5) AS t"
                              " LEFT JOIN tblPrintingMachineInfo AS m ON t.PrinterID = m.PrinterID"
                              " GROUP BY m.CommonPrinterName"
                              " ORDER BY m.CommonPrinterName NULLS FIRST")
            .arg(sql.sum(QStringLiteral("t.sum1")), sql.sum(QStringLiteral("t.sum2")),
                 sql.sum(QStringLiteral("t.sum3")),
                 sql.savingRate(QStringLiteral("SUM(t.sum1)"), QStringLiteral("SUM(t.sum3)")),
                 periodSums(sql, months, id, QStringLiteral("tblMonthPrinter"), id),
                 sql.sum(QStringLiteral("t.cp")), sql.sum(QStringLiteral("t.ct")));
    }
    case UsageView::Computers: {
        const QString name = QStringLiteral("ComputerName");
        return QStringLiteral(
                   "SELECT ComputerName, sum1, sum2, sum3, %1 AS rate, cp, ct FROM (%2) AS t"
                   " ORDER BY %3")
            .arg(sql.savingRate(QStringLiteral("sum1"), QStringLiteral("sum3")),
                 periodSums(sql, months, name, QStringLiteral("tblMonthComputer"),
                            sql.caseless(name)),
                 sql.caseless(name));
    }
    case UsageView::Sections:
    case UsageView::PrinterSections:
        return sectionSums(sql, sectionUserSums(sql, view, months));
    }
    return {};
}

[[noreturn]] void fail(const QSqlQuery& q)
{
    throw DatabaseError(
        QStringLiteral("The print data cannot be read: %1").arg(q.lastError().text()));
}

int monthIndex(const QString& month)
{
    return month.left(4).toInt() * 12 + month.mid(5, 2).toInt() - 1;
}

// Whichever reads fewer months of totals: the months of data inside the period or those outside.
Months cheaperMonths(const QSqlDatabase& db, const PeriodParts& parts)
{
    if (parts.firstMonth.isEmpty()) {
        return Months::Inside;
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT MIN(Month), MAX(Month) FROM tblMonthPrinter"))) {
        fail(q);
    }
    if (!q.next() || q.value(0).isNull()) {
        return Months::Inside;
    }
    const int first = monthIndex(q.value(0).toString());
    const int last = monthIndex(q.value(1).toString());
    const int inside = std::max(0, std::min(last + 1, monthIndex(parts.endMonth)) -
                                       std::max(first, monthIndex(parts.firstMonth)));
    const int outside = last + 1 - first - inside;
    // The totals over every month cost about one month more.
    return outside + 1 < inside ? Months::AllLessOutside : Months::Inside;
}

} // namespace

namespace {

// Prepares text (of view, its months chosen by parts) and binds the period and the printer.
QSqlQuery preparedView(const QSqlDatabase& db, UsageView view, const PeriodParts& parts,
                       const QString& text, int printerId)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(text)) {
        fail(q);
    }
    bindPeriodParts(q, parts);
    if (view == UsageView::PrinterSections) {
        q.bindValue(QStringLiteral(":JPrinterID"), printerId);
        q.bindValue(QStringLiteral(":PPrinterID"), printerId);
    }
    return q;
}

void execView(QSqlQuery& q)
{
    if (!q.exec()) {
        fail(q);
    }
}

} // namespace

QSqlQuery openUsageView(const QSqlDatabase& db, UsageView view, const Period& period, int printerId)
{
    if (view == UsageView::Jobs) {
        throw DatabaseError(QStringLiteral("The job list is read by pages (JobListReader)."));
    }
    const PeriodParts parts = splitPeriod(period);
    QSqlQuery q = preparedView(
        db, view, parts, statement(SqlDialect::of(db), view, cheaperMonths(db, parts)), printerId);
    execView(q);
    return q;
}

QSqlQuery openSectionView(const QSqlDatabase& db, UsageView view, const Period& period,
                          const QHash<int, SectionTarget>& targets, int printerId)
{
    // Each target's sections in one branch of a CASE over the user's section, their IDs and the
    // target's name bound; a user row without a target is "No Section", a record without a
    // user row has no name, as after the roll-up.
    QMap<int, QList<int>> sectionsOf; // by target, in ID order for a stable text
    QHash<int, QString> nameOf;
    for (auto it = targets.cbegin(); it != targets.cend(); ++it) {
        if (it->id != 0) {
            sectionsOf[it->id].append(it.key());
            nameOf.insert(it->id, it->name);
        }
    }
    for (QList<int>& ids : sectionsOf) {
        std::sort(ids.begin(), ids.end());
    }
    QString target = QStringLiteral("CASE WHEN u.UserID IS NULL THEN NULL");
    int n = 0;
    for (auto it = sectionsOf.cbegin(); it != sectionsOf.cend(); ++it) {
        QStringList ids;
        for (qsizetype i = 0; i < it->size(); ++i) {
            ids << QStringLiteral(":ts%1_%2").arg(n).arg(i);
        }
        target += QStringLiteral(" WHEN u.SectionID IN (%1) THEN :tn%2")
                      .arg(ids.join(QStringLiteral(", ")))
                      .arg(n);
        ++n;
    }
    target += QStringLiteral(" ELSE :tNone END");
    const PeriodParts parts = splitPeriod(period);
    const SqlDialect& sql = SqlDialect::of(db);
    QSqlQuery q = preparedView(
        db, view, parts,
        sectionSums(sql, sectionUserSums(sql, view, cheaperMonths(db, parts)), target), printerId);
    n = 0;
    for (auto it = sectionsOf.cbegin(); it != sectionsOf.cend(); ++it) {
        for (qsizetype i = 0; i < it->size(); ++i) {
            q.bindValue(QStringLiteral(":ts%1_%2").arg(n).arg(i), it->at(i));
        }
        q.bindValue(QStringLiteral(":tn%1").arg(n), nameOf.value(it.key()));
        ++n;
    }
    q.bindValue(QStringLiteral(":tNone"), noSectionName());
    execView(q);
    return q;
}

namespace {

// Every row of an executed query, columns [0, columns).
ViewRows readRows(QSqlQuery& q, int columns)
{
    ViewRows rows;
    while (q.next()) {
        QVariantList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            row << q.value(c);
        }
        rows << row;
    }
    if (q.lastError().isValid()) {
        fail(q);
    }
    return rows;
}

} // namespace

ViewRows readViewRows(QSqlQuery& q)
{
    return readRows(q, q.record().count());
}

ViewRows readUsageView(const QSqlDatabase& db, UsageView view, const Period& period, int printerId)
{
    QSqlQuery q = openUsageView(db, view, period, printerId);
    return readViewRows(q);
}

namespace {

// (PrinterID, a name column) of the group heads and the printers in no group.
QList<std::pair<int, QString>> topPrinters(const QSqlDatabase& db, const QString& statement)
{
    QSqlQuery q(db);
    if (!q.exec(statement)) {
        fail(q);
    }
    QList<std::pair<int, QString>> out;
    while (q.next()) {
        out.append({q.value(0).toInt(), q.value(1).toString()});
    }
    return out;
}

} // namespace

QList<std::pair<int, QString>> printerChoices(const QSqlDatabase& db)
{
    return topPrinters(db, QStringLiteral("SELECT PrinterID, PrinterName FROM"
                                          " tblPrintingMachineInfo WHERE ParentPrinterID = 0"));
}

QList<std::pair<int, QString>> printerGroupNames(const QSqlDatabase& db)
{
    return topPrinters(db, QStringLiteral("SELECT PrinterID, CommonPrinterName FROM"
                                          " tblPrintingMachineInfo WHERE ParentPrinterID = 0"));
}

} // namespace qmk
