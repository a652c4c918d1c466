#include "shared/usage/PaperUse.h"

#include "shared/db/DatabaseError.h"
#include "shared/usage/MonthTotals.h"

#include <QSqlError>
#include <QSqlQuery>

namespace qmk {

namespace {

// The records of a range of time stamps that count in the paper totals, with their colour where
// they tell it.
QString records(const QString& part)
{
    return QStringLiteral(" UNION ALL SELECT COALESCE(MediaSize, '') AS MediaSize, 1,"
                          " DocumentPages, SidesOfPaper, SheetsOfPaper, COALESCE(ColorPages, 0),"
                          " CASE WHEN ColorPages IS NULL THEN 0 ELSE 1 END,"
                          " CASE WHEN ColorPages IS NULL THEN 0 ELSE DocumentPages END"
                          " FROM tblPrintingData WHERE dbDateTime >= :%1Start AND dbDateTime <"
                          " :%1End AND (ColorPages IS NOT NULL OR MediaSize IS NOT NULL OR"
                          " PagesExact IS NOT NULL)")
        .arg(part);
}

QSqlQuery run(const QSqlDatabase& db, const QString& sql, const Period& period)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        throw DatabaseError::fromSql(q.lastError(), q.driver());
    }
    bindPeriodParts(q, splitPeriod(period));
    if (!q.exec()) {
        throw DatabaseError::fromSql(q.lastError(), q.driver());
    }
    return q;
}

// Every record of the period: its jobs, pages, sides and sheets.
PaperUse allRecords(const QSqlDatabase& db, const Period& period)
{
    const QString data = QStringLiteral(" UNION ALL SELECT 1, DocumentPages, SidesOfPaper,"
                                        " SheetsOfPaper FROM tblPrintingData"
                                        " WHERE dbDateTime >= :%1Start AND dbDateTime < :%1End");
    QSqlQuery q = run(db,
                      QStringLiteral("SELECT SUM(Jobs), SUM(DocumentPages), SUM(SidesOfPaper),"
                                     " SUM(SheetsOfPaper) FROM (SELECT Jobs, DocumentPages,"
                                     " SidesOfPaper, SheetsOfPaper FROM tblMonthPrinter"
                                     " WHERE Month >= :firstMonth AND Month < :endMonth") +
                          data.arg(QStringLiteral("head")) + data.arg(QStringLiteral("tail")) +
                          QStringLiteral(") AS p"),
                      period);
    PaperUse all;
    if (q.next()) {
        all = {QString(), q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toLongLong(),
               q.value(3).toLongLong()};
    }
    return all;
}

} // namespace

QList<PaperUse> readPaperUse(const QSqlDatabase& db, const Period& period)
{
    const QString months = QStringLiteral(" WHERE Month >= :firstMonth AND Month < :endMonth");
    const QString sql =
        QStringLiteral("SELECT MediaSize, SUM(Jobs), SUM(DocumentPages), SUM(SidesOfPaper),"
                       " SUM(SheetsOfPaper), SUM(ColorPages), SUM(ColorJobs), SUM(ColorTold)"
                       " FROM (SELECT MediaSize, Jobs, DocumentPages, SidesOfPaper,"
                       " SheetsOfPaper, 0 AS ColorPages, 0 AS ColorJobs, 0 AS ColorTold"
                       " FROM tblMonthPaper") +
        months +
        QStringLiteral(" UNION ALL SELECT MediaSize, 0, 0, 0, 0, ColorPages, Jobs, DocumentPages"
                       " FROM tblMonthColor") +
        months + records(QStringLiteral("head")) + records(QStringLiteral("tail")) +
        QStringLiteral(") AS p GROUP BY MediaSize ORDER BY MediaSize");
    QSqlQuery q = run(db, sql, period);
    QList<PaperUse> rows;
    while (q.next()) {
        PaperUse u{q.value(0).toString()};
        qint64* const fields[] = {&u.jobs,       &u.pages,     &u.sides,         &u.sheets,
                                  &u.colorPages, &u.colorJobs, &u.colorToldPages};
        for (int i = 0; i < 7; ++i) {
            *fields[i] = q.value(i + 1).toLongLong();
        }
        rows.append(u);
    }
    return rows;
}

PaperTable readPaperTable(const QSqlDatabase& db, const Period& period)
{
    PaperTable table;
    table.sizes = readPaperUse(db, period);
    table.notTold = allRecords(db, period);
    for (const PaperUse& u : std::as_const(table.sizes)) {
        table.notTold.jobs -= u.jobs;
        table.notTold.pages -= u.pages;
        table.notTold.sides -= u.sides;
        table.notTold.sheets -= u.sheets;
    }
    return table;
}

} // namespace qmk
