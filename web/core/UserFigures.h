#pragma once
// One user's figures for the web view: the sums of each month from the month totals, and the
// printers and computers of the latest jobs. Every function reads to the end, so no
// statement stays open. A user name matches tblUserInfo.UserName without regard to ASCII letter
// case; several user rows of one name count together. Throw DatabaseError.

#include <QDate>
#include <QList>
#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <optional>

namespace qmk::web {

struct Usage {
    qint64 pages = 0;
    qint64 sides = 0;
    qint64 sheets = 0;
};

struct NamedCount {
    QString name;
    qint64 count = 0;
};

// The UserIDs of the user rows of the name.
QList<int> userIds(const QSqlDatabase& db, const QString& name);

// The name as tblUserInfo spells it; none when the user has no row.
std::optional<QString> storedUserName(const QSqlDatabase& db, const QString& name);

// The user's sums of each month firstMonth <= month < endMonth that has any, from the month
// totals: what the console's user view sums for whole months.
QMap<QDate, Usage> userMonthTotals(const QSqlDatabase& db, const QString& name,
                                   const QDate& firstMonth, const QDate& endMonth);

// The sums of count months from first on.
Usage sumMonths(const QMap<QDate, Usage>& months, const QDate& first, int count);

// The printers (by common name, a group as one; with the pages) and the computers (with the
// number of jobs) of the user's latest jobs, at most `jobs` of them, most first. Reads those jobs
// alone, through the user index.
struct RecentUse {
    QList<NamedCount> printers;
    QList<NamedCount> computers;
};
RecentUse recentUse(const QSqlDatabase& db, const QString& name, int jobs);

} // namespace qmk::web
