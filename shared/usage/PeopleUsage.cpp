#include "shared/usage/PeopleUsage.h"

#include "shared/db/Sql.h"
#include "shared/db/SqlDialect.h"

namespace qmk {

namespace {

using namespace Qt::StringLiterals;

// Each user's sums of the months first, then per section: a person counts once however many
// months they printed in.
const QString kBySection =
    u"SELECT COALESCE(u.SectionID, 0), COUNT(CASE WHEN m.Pages > 0 THEN 1 END), %1, %2, %3"
    " FROM (SELECT UserID, %4 AS Pages, %5 AS Sides, %6 AS Sheets FROM tblMonthUser"
    " WHERE Month >= :FirstMonth AND Month < :EndMonth GROUP BY UserID) AS m"
    " LEFT JOIN tblUserInfo AS u ON u.UserID = m.UserID GROUP BY COALESCE(u.SectionID, 0)"_s;

} // namespace

void PeopleUsage::add(const PeopleUsage& other)
{
    people += other.people;
    pages += other.pages;
    sides += other.sides;
    sheets += other.sheets;
}

QHash<int, PeopleUsage> usageBySection(const QSqlDatabase& db, const QDate& firstMonth,
                                       const QDate& endMonth)
{
    const SqlDialect& sql = SqlDialect::of(db);
    QSqlQuery q = runQuery(db,
                           kBySection.arg(sql.sum(u"m.Pages"_s), sql.sum(u"m.Sides"_s),
                                          sql.sum(u"m.Sheets"_s), sql.sum(u"DocumentPages"_s),
                                          sql.sum(u"SidesOfPaper"_s), sql.sum(u"SheetsOfPaper"_s)),
                           {{u":FirstMonth"_s, firstMonth.toString(u"yyyy-MM"_s)},
                            {u":EndMonth"_s, endMonth.toString(u"yyyy-MM"_s)}});
    QHash<int, PeopleUsage> out;
    while (q.next()) {
        out[q.value(0).toInt()].add({q.value(1).toLongLong(), q.value(2).toLongLong(),
                                     q.value(3).toLongLong(), q.value(4).toLongLong()});
    }
    checkQuery(q);
    return out;
}

} // namespace qmk
