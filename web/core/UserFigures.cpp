#include "web/core/UserFigures.h"

#include "console/core/UsageViews.h"
#include "console/core/ViewTotals.h"
#include "shared/db/Sql.h"

#include <QHash>
#include <QSqlQuery>
#include <algorithm>

namespace qmk::web {

using console::UsageView;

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

Usage userUsage(const QSqlDatabase& db, const QString& name, const console::Period& period)
{
    const console::ViewColumns c = console::viewColumns(UsageView::Users);
    Usage u;
    for (const QVariantList& row : console::readUsageView(db, UsageView::Users, period)) {
        if (row.value(c.name).isNull() ||
            row.value(c.name).toString().compare(name, Qt::CaseInsensitive) != 0) {
            continue;
        }
        u.pages += row.value(c.pages).toLongLong();
        u.sides += row.value(c.sides).toLongLong();
        u.sheets += row.value(c.sheets).toLongLong();
    }
    return u;
}

QList<MonthUsage> userMonths(const QSqlDatabase& db, const QString& name, const QDate& firstMonth,
                             int count)
{
    QSqlQuery q =
        prepareQuery(db, QStringLiteral("SELECT m.Month, SUM(m.DocumentPages), SUM(m.SheetsOfPaper)"
                                        " FROM tblMonthUser AS m INNER JOIN tblUserInfo AS u"
                                        " ON m.UserID = u.UserID WHERE u.UserName = :UserName"
                                        " AND m.Month >= :firstMonth AND m.Month < :endMonth"
                                        " GROUP BY m.Month"));
    q.bindValue(QStringLiteral(":UserName"), name);
    q.bindValue(QStringLiteral(":firstMonth"), monthKey(firstMonth));
    q.bindValue(QStringLiteral(":endMonth"), monthKey(firstMonth.addMonths(count)));
    execQuery(q);
    QHash<QString, std::pair<qint64, qint64>> found;
    while (q.next()) {
        found.insert(q.value(0).toString(), {q.value(1).toLongLong(), q.value(2).toLongLong()});
    }
    QList<MonthUsage> months;
    for (int i = 0; i < count; ++i) {
        const QDate m = firstMonth.addMonths(i);
        const auto sums = found.value(monthKey(m));
        months.append({m, sums.first, sums.second});
    }
    return months;
}

QList<NamedCount> userPrinters(const QSqlDatabase& db, const QString& name, const QDate& firstMonth,
                               const QDate& endMonth)
{
    QList<NamedCount> out;
    QHash<QString, int> index;
    for (const qint64 id : userIds(db, name)) {
        QSqlQuery q = prepareQuery(
            db, QStringLiteral("SELECT p.CommonPrinterName, SUM(m.DocumentPages)"
                               " FROM tblMonthUserPrinter AS m LEFT JOIN tblPrintingMachineInfo"
                               " AS p ON m.PrinterID = p.PrinterID WHERE m.UserID = :UserID"
                               " AND m.Month >= :firstMonth AND m.Month < :endMonth"
                               " GROUP BY p.CommonPrinterName"));
        q.bindValue(QStringLiteral(":UserID"), id);
        q.bindValue(QStringLiteral(":firstMonth"), monthKey(firstMonth));
        q.bindValue(QStringLiteral(":endMonth"), monthKey(endMonth));
        execQuery(q);
        while (q.next()) {
            const QString printer = q.value(0).toString();
            const QString key = printer.toLower();
            if (!index.contains(key)) {
                index.insert(key, int(out.size()));
                out.append({printer, 0});
            }
            out[index.value(key)].count += q.value(1).toLongLong();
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
            const QString computer = q.value(0).toString();
            const QString key = computer.toLower();
            if (!index.contains(key)) {
                index.insert(key, int(out.size()));
                out.append({computer, 0});
            }
            ++out[index.value(key)].count;
        }
    }
    sortByCount(out);
    return out;
}

} // namespace qmk::web
