#include "shared/usage/PaperUse.h"

#include "shared/db/DatabaseError.h"
#include "shared/usage/MonthTotals.h"

#include <QSqlError>
#include <QSqlQuery>

namespace qmk {

namespace {

// The records of a range of time stamps that count in the paper totals.
QString records(const QString& part)
{
    return QStringLiteral(" UNION ALL SELECT COALESCE(MediaSize, '') AS MediaSize, 1,"
                          " DocumentPages, SidesOfPaper, SheetsOfPaper, COALESCE(ColorPages, 0)"
                          " FROM tblPrintingData WHERE dbDateTime >= :%1Start AND dbDateTime <"
                          " :%1End AND (ColorPages IS NOT NULL OR MediaSize IS NOT NULL OR"
                          " PagesExact IS NOT NULL)")
        .arg(part);
}

} // namespace

QList<PaperUse> readPaperUse(const QSqlDatabase& db, const Period& period)
{
    const QString sql =
        QStringLiteral("SELECT MediaSize, SUM(Jobs), SUM(DocumentPages), SUM(SidesOfPaper),"
                       " SUM(SheetsOfPaper), SUM(ColorPages) FROM (SELECT MediaSize, Jobs,"
                       " DocumentPages, SidesOfPaper, SheetsOfPaper, ColorPages FROM"
                       " tblMonthPaper WHERE Month >= :firstMonth AND Month < :endMonth") +
        records(QStringLiteral("head")) + records(QStringLiteral("tail")) +
        QStringLiteral(") AS p GROUP BY MediaSize ORDER BY MediaSize");
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        throw DatabaseError::fromSql(q.lastError(), q.driver());
    }
    bindPeriodParts(q, splitPeriod(period));
    if (!q.exec()) {
        throw DatabaseError::fromSql(q.lastError(), q.driver());
    }
    QList<PaperUse> rows;
    while (q.next()) {
        rows.append({q.value(0).toString(), q.value(1).toLongLong(), q.value(2).toLongLong(),
                     q.value(3).toLongLong(), q.value(4).toLongLong(), q.value(5).toLongLong()});
    }
    return rows;
}

} // namespace qmk
