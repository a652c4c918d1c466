#include "shared/usage/PeriodRules.h"

#include "shared/usage/FiscalTable.h"

#include <QDate>
#include <QStringList>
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
    switch (kikanIndex) {
    case 11:
    case kKikanThisFiscalYear:
    case kKikanLastFiscalYear:
        return 12;
    case 12:
        return 24;
    case kKikanLastMonth:
        return 1;
    default:
        return 0;
    }
}

PeriodStart SetPeriodStart(int toYear, int toMonth, int kikanIndex, PeriodStart rangeStart)
{
    const int end = 12 * toYear + (toMonth - 1);
    if (kikanIndex == kKikanRange) {
        const int first = 12 * rangeStart.year + (rangeStart.month - 1);
        return fromMonthNumber(
            rangeStart.month >= 1 && rangeStart.month <= 12 && first <= end ? first : end);
    }
    const int n = periodMonths(kikanIndex);
    if (n == 0) {
        return {};
    }
    return fromMonthNumber(end - (n - 1));
}

std::optional<EndMonth> relativeEndMonth(int kikanIndex, const QDate& today)
{
    const QDate month(today.year(), today.month(), 1);
    const QDate fiscal(fiscalYearOf(today, kDefaultStartMonth), kDefaultStartMonth, 1);
    QDate last;
    switch (kikanIndex) {
    case kKikanLastMonth:
        last = month.addMonths(-1);
        break;
    case kKikanThisFiscalYear:
        last = fiscal.addMonths(11);
        break;
    case kKikanLastFiscalYear:
        last = fiscal.addMonths(-1);
        break;
    default:
        return std::nullopt;
    }
    return EndMonth{last.year(), last.month()};
}

int lengthItem(int kikanIndex)
{
    switch (kikanIndex) {
    case kKikanLastMonth:
        return 0;
    case kKikanThisFiscalYear:
    case kKikanLastFiscalYear:
        return 11;
    default:
        return kikanIndex;
    }
}

QStringList kikanItemTexts()
{
    static const char16_t* const items[kKikanAllItems] = {
        u"１ヶ月分", u"２ヶ月分", u"３ヶ月分", u"４ヶ月分",   u"５ヶ月分",   u"６ヶ月分",
        u"７ヶ月分", u"８ヶ月分", u"９ヶ月分", u"１０ヶ月分", u"１１ヶ月分", u"1年分",
        u"2年分",    u"すべて",   u"先月",     u"今年度",     u"前年度",     u"期間指定"};
    QStringList out;
    for (const char16_t* item : items) {
        out << QString::fromUtf16(item);
    }
    return out;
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
