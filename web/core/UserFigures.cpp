#include "web/core/UserFigures.h"

#include "shared/db/Sql.h"

#include <QHash>
#include <QSqlQuery>
#include <algorithm>

namespace qmk::web {

QList<int> userIds(const QSqlDatabase& db, const QString& name)
{
    QSqlQuery q = prepareQuery(
        db, QStringLiteral("SELECT UserID FROM tblUserInfo WHERE UserName = :UserName"));
    q.bindValue(QStringLiteral(":UserName"), name);
    execQuery(q);
    QList<int> ids;
    while (q.next()) {
        ids << q.value(0).toInt();
    }
    return ids;
}

namespace {

void sortByCount(QList<NamedCount>& list)
{
    std::stable_sort(list.begin(), list.end(), [](const NamedCount& a, const NamedCount& b) {
        return a.count != b.count ? a.count > b.count
                                  : a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
}

// Adds n to the entry of the name (ASCII letter case ignored), made when new.
void addCount(QList<NamedCount>& list, QHash<QString, int>& index, const QString& name, qint64 n)
{
    // The index maps the lower-cased name to its position in the list. Positions hold because the
    // list only grows until it is sorted, after the last call. The entry keeps the spelling met
    // first.
    const QString key = name.toLower();
    auto it = index.find(key);
    if (it == index.end()) {
        it = index.insert(key, int(list.size()));
        list.append({name, 0});
    }
    list[*it].count += n;
}

} // namespace

std::optional<QString> storedUserName(const QSqlDatabase& db, const QString& name)
{
    // With several rows of one name the lowest UserID decides, so the spelling does not change
    // from call to call.
    QSqlQuery q = prepareQuery(
        db, QStringLiteral("SELECT UserName FROM tblUserInfo WHERE UserName = :UserName"
                           " ORDER BY UserID LIMIT 1"));
    q.bindValue(QStringLiteral(":UserName"), name);
    execQuery(q);
    return q.next() ? std::optional<QString>(q.value(0).toString()) : std::nullopt;
}

QMap<QDate, Usage> userMonthTotals(const QSqlDatabase& db, const QString& name,
                                   const QDate& firstMonth, const QDate& endMonth)
{
    // Every month of the user, through the user index of the totals (a few hundred rows at
    // most); a range on the month would lead the engine to the month key, past every user's.
    QMap<QDate, Usage> months;
    for (const int id : userIds(db, name)) {
        QSqlQuery q = prepareQuery(
            db, QStringLiteral("SELECT Month, DocumentPages, SidesOfPaper, SheetsOfPaper"
                               " FROM tblMonthUser WHERE UserID = :UserID"));
        q.bindValue(QStringLiteral(":UserID"), id);
        execQuery(q);
        while (q.next()) {
            const QDate month = QDate::fromString(q.value(0).toString() + QStringLiteral("-01"),
                                                  QStringLiteral("yyyy-MM-dd"));
            if (month < firstMonth || month >= endMonth) {
                continue;
            }
            Usage& u = months[month];
            u.pages += q.value(1).toLongLong();
            u.sides += q.value(2).toLongLong();
            u.sheets += q.value(3).toLongLong();
        }
    }
    return months;
}

Usage sumMonths(const QMap<QDate, Usage>& months, const QDate& first, int count)
{
    Usage sum;
    // The end is exclusive: from April with a count of 12, the last month added is March of the
    // next year. Months missing from the map count as zero.
    for (auto it = months.lowerBound(first);
         it != months.end() && it.key() < first.addMonths(count); ++it) {
        sum.pages += it->pages;
        sum.sides += it->sides;
        sum.sheets += it->sheets;
    }
    return sum;
}

RecentUse recentUse(const QSqlDatabase& db, const QString& name, int jobs)
{
    RecentUse out;
    QHash<QString, int> printerIndex, computerIndex;
    for (const int id : userIds(db, name)) {
        // The user's index by time (and row, as the job list pages) read backwards: the newest
        // come first and only `jobs` rows are read, on either engine.
        QSqlQuery q = prepareQuery(
            db, QStringLiteral("SELECT p.CommonPrinterName, d.ComputerName, d.DocumentPages FROM"
                               " (SELECT PrinterID, ComputerName, DocumentPages FROM"
                               " tblPrintingData WHERE UserID = :UserID"
                               " ORDER BY dbDateTime DESC, rowid DESC LIMIT :jobs) AS d"
                               " LEFT JOIN tblPrintingMachineInfo AS p"
                               " ON d.PrinterID = p.PrinterID"));
        q.bindValue(QStringLiteral(":UserID"), id);
        q.bindValue(QStringLiteral(":jobs"), jobs);
        execQuery(q);
        while (q.next()) {
            addCount(out.printers, printerIndex, q.value(0).toString(), q.value(2).toLongLong());
            addCount(out.computers, computerIndex, q.value(1).toString(), 1);
        }
    }
    sortByCount(out.printers);
    sortByCount(out.computers);
    return out;
}

} // namespace qmk::web
