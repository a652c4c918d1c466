#pragma once
// One user's figures for the web view, read from the month totals: the sums of each month, the
// printers used; and the computers of the latest jobs. Every function reads to the end, so no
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

// The name as tblUserInfo spells it; none when the user has no row.
std::optional<QString> storedUserName(const QSqlDatabase& db, const QString& name);

// The user's sums of each month firstMonth <= month < endMonth that has any, from the month
// totals: what the console's user view sums for whole months.
QMap<QDate, Usage> userMonthTotals(const QSqlDatabase& db, const QString& name,
                                   const QDate& firstMonth, const QDate& endMonth);

// The sums of count months from first on.
Usage sumMonths(const QMap<QDate, Usage>& months, const QDate& first, int count);

// The printers (by common name, a group as one) the user printed on in the months
// firstMonth <= month < endMonth, with their pages, most pages first.
QList<NamedCount> userPrinters(const QSqlDatabase& db, const QString& name, const QDate& firstMonth,
                               const QDate& endMonth);

// The computers of the user's latest jobs (at most `jobs` of them), with the number of those
// jobs on each, most first. Reads those jobs alone, through the user index.
QList<NamedCount> userComputers(const QSqlDatabase& db, const QString& name, int jobs);

} // namespace qmk::web
