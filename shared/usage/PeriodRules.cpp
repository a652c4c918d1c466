#include "shared/usage/PeriodRules.h"

#include <QDate>
#include <QTime>

namespace qmk {

namespace {

// Month number t = 12 * year + (month - 1) back to a year and month; floor division, so that
// months before year 0 would still come out right.
PeriodStart fromMonthNumber(int t)
{
    const int year = t >= 0 ? t / 12 : -((-t + 11) / 12);
    return {year, t - 12 * year + 1};
}

QDateTime firstOfMonth(const PeriodStart& m)
{
    return QDateTime(QDate(m.year, m.month, 1), QTime(0, 0));
}

} // namespace

int periodMonths(int kikanIndex)
{
    if (kikanIndex >= 0 && kikanIndex <= 10) {
        return kikanIndex + 1;
    }
    if (kikanIndex == 11) {
        return 12;
    }
    if (kikanIndex == 12) {
        return 24;
    }
    return 0;
}

PeriodStart SetPeriodStart(int toYear, int toMonth, int kikanIndex)
{
    const int n = periodMonths(kikanIndex);
    if (n == 0) {
        return {};
    }
    return fromMonthNumber(12 * toYear + (toMonth - 1) - (n - 1));
}

Period GetPeriodDates(const PeriodStart& start, int toYear, int toMonth, const QDateTime& now)
{
    if (start.month == 0) {
        // On 29 February the same day a year later does not exist: addYears gives 28 February.
        return {QDateTime(QDate(2001, 1, 1), QTime(0, 0)), now.addYears(1)};
    }
    // The month after the end month; also right for the positions 0 and 13 the month up-down
    // can be left at by a saved state.
    return {firstOfMonth(start), firstOfMonth(fromMonthNumber(12 * toYear + toMonth))};
}

EndMonth wrapEndMonth(int year, int monthPosition)
{
    if (monthPosition <= 0) {
        return {std::max(year - 1, kMinYear), 12};
    }
    if (monthPosition > 12) {
        return {std::min(year + 1, kMaxYear), 1};
    }
    return {year, monthPosition};
}

QString yearLabel(int year)
{
    return QString::asprintf("%4d", year) + u'年';
}

QString toMonthLabel(int month)
{
    return QString::asprintf("%2d", month) + u'月';
}

QString fromYearLabel(const PeriodStart& start)
{
    return start.month == 0 ? QString() : yearLabel(start.year);
}

QString fromMonthLabel(const PeriodStart& start)
{
    return start.month == 0 ? QStringLiteral("～")
                            : toMonthLabel(start.month) + QStringLiteral(" ～");
}

} // namespace qmk
