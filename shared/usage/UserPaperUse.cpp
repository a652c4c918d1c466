#include "shared/usage/UserPaperUse.h"

#include "shared/db/PrintDatabase.h"
#include "shared/db/Sql.h"
#include "shared/db/SqlDialect.h"

namespace qmk {

namespace {

using namespace Qt::StringLiterals;

const QString kUserPaper =
    u"SELECT substr(dbDateTime, 1, 7), COALESCE(MediaSize, ''), %1, %2, %3"
    " FROM tblPrintingData WHERE UserID IN (SELECT UserID FROM tblUserInfo"
    " WHERE UserName = :UserName) AND dbDateTime >= :Start AND dbDateTime < :End"
    " AND (ColorPages IS NOT NULL OR MediaSize IS NOT NULL OR PagesExact IS NOT NULL)"
    " GROUP BY substr(dbDateTime, 1, 7), COALESCE(MediaSize, '')"
    " ORDER BY substr(dbDateTime, 1, 7), COALESCE(MediaSize, '')"_s;

} // namespace

QMap<QDate, QList<UserPaper>> readUserPaperUse(const QSqlDatabase& db, const QString& userName,
                                               const QDate& firstMonth, const QDate& endMonth)
{
    const SqlDialect& sql = SqlDialect::of(db);
    QSqlQuery q = runQuery(
        db,
        kUserPaper.arg(sql.sum(u"DocumentPages"_s),
                       sql.sum(u"CASE WHEN ColorPages IS NULL THEN 0 ELSE DocumentPages END"_s),
                       sql.sum(u"COALESCE(ColorPages, 0)"_s)),
        {{u":UserName"_s, userName},
         {u":Start"_s, toDbDateTime(QDateTime(firstMonth, QTime(0, 0)))},
         {u":End"_s, toDbDateTime(QDateTime(endMonth, QTime(0, 0)))}});
    QMap<QDate, QList<UserPaper>> out;
    while (q.next()) {
        const QDate month = QDate::fromString(q.value(0).toString() + u"-01"_s, u"yyyy-MM-dd"_s);
        out[month].append({q.value(1).toString(), q.value(2).toLongLong(), q.value(3).toLongLong(),
                           q.value(4).toLongLong()});
    }
    checkQuery(q);
    return out;
}

} // namespace qmk
