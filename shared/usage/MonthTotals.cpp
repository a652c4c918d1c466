#include "shared/usage/MonthTotals.h"

#include "shared/db/PrintDatabase.h"

namespace qmk {

namespace {

QDateTime monthStart(const QDate& d)
{
    return QDateTime(QDate(d.year(), d.month(), 1), QTime(0, 0));
}

QString monthKey(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyy-MM"));
}

} // namespace

PeriodParts splitPeriod(const Period& period)
{
    // First month boundary at or after the start, last one at or before the end.
    QDateTime first = monthStart(period.start.date());
    if (first < period.start) {
        first = first.addMonths(1);
    }
    const QDateTime last = monthStart(period.end.date());
    const QString start = toDbDateTime(period.start);
    const QString end = toDbDateTime(period.end);
    if (first < last) {
        return {monthKey(first),     monthKey(last),     start,
                toDbDateTime(first), toDbDateTime(last), end};
    }
    // No whole month: the period is one range of records.
    return {QString(), QString(), start, end, end, end};
}

void bindPeriodParts(QSqlQuery& query, const PeriodParts& parts)
{
    query.bindValue(QStringLiteral(":firstMonth"), parts.firstMonth);
    query.bindValue(QStringLiteral(":endMonth"), parts.endMonth);
    query.bindValue(QStringLiteral(":headStart"), parts.headStart);
    query.bindValue(QStringLiteral(":headEnd"), parts.headEnd);
    query.bindValue(QStringLiteral(":tailStart"), parts.tailStart);
    query.bindValue(QStringLiteral(":tailEnd"), parts.tailEnd);
}

} // namespace qmk
