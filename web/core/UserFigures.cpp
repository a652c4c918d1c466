#include "web/core/UserFigures.h"

#include "shared/db/Sql.h"

#include <QHash>
#include <QSqlQuery>
#include <algorithm>

namespace qmk::web {

namespace {

QList<qint64> userIds(const QSqlDatabase& db, const QString& name)
{
    QSqlQuery q = prepareQuery(
        db, QStringLiteral("SELECT UserID FROM tblUserInfo WHERE UserName = :UserName"));
    q.bindValue(QStringLiteral(":UserName"), name);
    execQuery(q);
    QList<qint64> ids;
    while (q.next()) {
        ids << q.value(0).toLongLong();
    }
    return ids;
}

QString monthKey(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy-MM"));
}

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
    QSqlQuery q = prepareQuery(
        db, QStringLiteral("SELECT m.Month, SUM(m.DocumentPages), SUM(m.SidesOfPaper),"
                           " SUM(m.SheetsOfPaper) FROM tblMonthUser AS m INNER JOIN tblUserInfo"
                           " AS u ON m.UserID = u.UserID WHERE u.UserName = :UserName"
                           " AND m.Month >= :firstMonth AND m.Month < :endMonth"
                           " GROUP BY m.Month"));
    q.bindValue(QStringLiteral(":UserName"), name);
    q.bindValue(QStringLiteral(":firstMonth"), monthKey(firstMonth));
    q.bindValue(QStringLiteral(":endMonth"), monthKey(endMonth));
    execQuery(q);
    QMap<QDate, Usage> months;
    while (q.next()) {
        const QDate month = QDate::fromString(q.value(0).toString() + QStringLiteral("-01"),
                                              QStringLiteral("yyyy-MM-dd"));
        months.insert(month,
                      {q.value(1).toLongLong(), q.value(2).toLongLong(), q.value(3).toLongLong()});
    }
    return months;
}

Usage sumMonths(const QMap<QDate, Usage>& months, const QDate& first, int count)
{
    Usage sum;
    for (auto it = months.lowerBound(first);
         it != months.end() && it.key() < first.addMonths(count); ++it) {
        sum.pages += it->pages;
        sum.sides += it->sides;
        sum.sheets += it->sheets;
    }
    return sum;
}

QList<NamedCount> userPrinters(const QSqlDatabase& db, const QString& name, const QDate& firstMonth,
                               const QDate& endMonth)
{
    // The totals are keyed by printer, month and user: one look-up per printer and month (the
    // printer rows first) rather than a pass over every user's totals.
    QStringList months;
    for (QDate m = firstMonth; m < endMonth; m = m.addMonths(1)) {
        months << QStringLiteral(":m%1").arg(months.size());
    }
    if (months.isEmpty()) {
        return {};
    }
    QList<NamedCount> out;
    QHash<QString, int> index;
    for (const qint64 id : userIds(db, name)) {
        QSqlQuery q = prepareQuery(
            db, QStringLiteral("SELECT p.CommonPrinterName, SUM(m.DocumentPages)"
                               " FROM tblPrintingMachineInfo AS p CROSS JOIN tblMonthUserPrinter"
                               " AS m WHERE m.PrinterID = p.PrinterID AND m.Month IN (%1)"
                               " AND m.UserID = :UserID GROUP BY p.CommonPrinterName")
                    .arg(months.join(QStringLiteral(", "))));
        q.bindValue(QStringLiteral(":UserID"), id);
        for (qsizetype i = 0; i < months.size(); ++i) {
            q.bindValue(months[i], monthKey(firstMonth.addMonths(int(i))));
        }
        execQuery(q);
        while (q.next()) {
            addCount(out, index, q.value(0).toString(), q.value(1).toLongLong());
        }
    }
    sortByCount(out);
    return out;
}

QList<NamedCount> userComputers(const QSqlDatabase& db, const QString& name, int jobs)
{
    QList<NamedCount> out;
    QHash<QString, int> index;
    for (const qint64 id : userIds(db, name)) {
        // The user index holds the rows in insertion order, so the newest come first backwards.
        QSqlQuery q = prepareQuery(
            db, QStringLiteral("SELECT ComputerName FROM tblPrintingData WHERE UserID = :UserID"
                               " ORDER BY rowid DESC LIMIT :jobs"));
        q.bindValue(QStringLiteral(":UserID"), id);
        q.bindValue(QStringLiteral(":jobs"), jobs);
        execQuery(q);
        while (q.next()) {
            addCount(out, index, q.value(0).toString(), 1);
        }
    }
    sortByCount(out);
    return out;
}

} // namespace qmk::web
