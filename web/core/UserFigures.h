#pragma once
// One user's figures for the web view, read from the console's usage views and the month totals:
// the sums of a period, the pages and sheets of each month, the printers used and the computers
// of the latest jobs. Every function reads to the end, so no statement stays open. A user name
// matches tblUserInfo.UserName without regard to ASCII letter case; several user rows of one
// name count together. Throw DatabaseError.

#include "console/core/Period.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

namespace qmk::web {

struct Usage {
    qint64 pages = 0;
    qint64 sides = 0;
    qint64 sheets = 0;
};

struct MonthUsage {
    QDate month; // day 1
    qint64 pages = 0;
    qint64 sheets = 0;
};

struct NamedCount {
    QString name;
    qint64 count = 0;
};

// The name as tblUserInfo spells it; none when the user has no row.
std::optional<QString> storedUserName(const QSqlDatabase& db, const QString& name);

// The user's sums over the period, as the console's user view gives them.
Usage userUsage(const QSqlDatabase& db, const QString& name, const console::Period& period);

// count months from firstMonth on, each with the user's pages and sheets (0 for a month
// without printing).
QList<MonthUsage> userMonths(const QSqlDatabase& db, const QString& name, const QDate& firstMonth,
                             int count);

// The printers (by common name, a group as one) the user printed on in the months
// firstMonth <= month < endMonth, with their pages, most pages first.
QList<NamedCount> userPrinters(const QSqlDatabase& db, const QString& name, const QDate& firstMonth,
                               const QDate& endMonth);

// The computers of the user's latest jobs (at most `jobs` of them), with the number of those
// jobs on each, most first. Reads those jobs alone, through the user index.
QList<NamedCount> userComputers(const QSqlDatabase& db, const QString& name, int jobs);

} // namespace qmk::web
