// The viewing period: its start from the end month and length, its date-time range, the end
// month's wrap and the toolbar's texts.

#include "shared/usage/PeriodRules.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace qmk;

namespace {

// Feeds the period functions from tables of literal values, with the current time passed in so
// that the results do not depend on the day of the run. SetPeriodStart turns an end month and a
// length index into a start month, GetPeriodDates turns that into a range, and the label functions
// into text. A start of year 0 and month 0 means that no start month applies.
QDateTime at(int y, int m, int d, int h = 0, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

TEST(PeriodRules, StartAndRange)
{
    const QDateTime now = at(2010, 5, 17, 9, 30);
    const struct {
        const char* name;
        int toYear, toMonth, kikan;
        PeriodStart start;
        QDateTime from, to;
        const char* fromYear;
        const char* fromMonth;
    } cases[] = {
        {"one month", 2009, 3, 0, {2009, 3}, at(2009, 3, 1), at(2009, 4, 1), "2009年", " 3月 ～"},
        {"one month in December",
         2009,
         12,
         0,
         {2009, 12},
         at(2009, 12, 1),
         at(2010, 1, 1),
         "2009年",
         "12月 ～"},
        {"three months over the year end",
         2010,
         2,
         2,
         {2009, 12},
         at(2009, 12, 1),
         at(2010, 3, 1),
         "2009年",
         "12月 ～"},
        {"eleven months",
         2009,
         11,
         10,
         {2009, 1},
         at(2009, 1, 1),
         at(2009, 12, 1),
         "2009年",
         " 1月 ～"},
        {"a year ending December",
         2009,
         12,
         11,
         {2009, 1},
         at(2009, 1, 1),
         at(2010, 1, 1),
         "2009年",
         " 1月 ～"},
        {"a year ending November",
         2009,
         11,
         11,
         {2008, 12},
         at(2008, 12, 1),
         at(2009, 12, 1),
         "2008年",
         "12月 ～"},
        {"a year ending October",
         2009,
         10,
         11,
         {2008, 11},
         at(2008, 11, 1),
         at(2009, 11, 1),
         "2008年",
         "11月 ～"},
        {"two years ending March",
         2010,
         3,
         12,
         {2008, 4},
         at(2008, 4, 1),
         at(2010, 4, 1),
         "2008年",
         " 4月 ～"},
        {"two years ending December",
         2009,
         12,
         12,
         {2008, 1},
         at(2008, 1, 1),
         at(2010, 1, 1),
         "2008年",
         " 1月 ～"},
        {"all data", 2009, 3, 13, {0, 0}, at(2001, 1, 1), at(2011, 5, 17, 9, 30), "", "～"},
        {"a typed text", 2009, 3, -1, {0, 0}, at(2001, 1, 1), at(2011, 5, 17, 9, 30), "", "～"},
        {"an index naming no item",
         2009,
         3,
         18,
         {0, 0},
         at(2001, 1, 1),
         at(2011, 5, 17, 9, 30),
         "",
         "～"},
        {"end month left at 0",
         2009,
         0,
         0,
         {2008, 12},
         at(2008, 12, 1),
         at(2009, 1, 1),
         "2008年",
         "12月 ～"},
        {"end month left at 13",
         2009,
         13,
         0,
         {2010, 1},
         at(2010, 1, 1),
         at(2010, 2, 1),
         "2010年",
         " 1月 ～"},
        {"lowest year",
         1900,
         1,
         12,
         {1898, 2},
         at(1898, 2, 1),
         at(1900, 2, 1),
         "1898年",
         " 2月 ～"},
        {"highest year",
         3000,
         12,
         0,
         {3000, 12},
         at(3000, 12, 1),
         at(3001, 1, 1),
         "3000年",
         "12月 ～"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PeriodStart start = SetPeriodStart(c.toYear, c.toMonth, c.kikan);
        EXPECT_EQ(start.year, c.start.year);
        EXPECT_EQ(start.month, c.start.month);
        const Period period = GetPeriodDates(start, c.toYear, c.toMonth, now);
        EXPECT_EQ(period.start, c.from);
        EXPECT_EQ(period.end, c.to);
        EXPECT_EQ(fromYearLabel(start), QString::fromUtf8(c.fromYear));
        EXPECT_EQ(fromMonthLabel(start), QString::fromUtf8(c.fromMonth));
    }
}

TEST(PeriodRules, EveryLengthCoversItsMonths)
{
    for (int k = 0; k <= 12; ++k) {
        const PeriodStart start = SetPeriodStart(2009, 2, k);
        // An invalid current time is enough here, since a period with a start month takes its end
        // from the end month.
        const Period p = GetPeriodDates(start, 2009, 2, QDateTime());
        // For k = 2 the range is 1 December 2008 to 1 March 2009: 12 + 3 - 12 = 3 months.
        const int months = (p.end.date().year() - p.start.date().year()) * 12 +
                           p.end.date().month() - p.start.date().month();
        EXPECT_EQ(months, periodMonths(k)) << k;
        EXPECT_EQ(p.end, at(2009, 3, 1)) << k;
    }
}

// The items after "すべて" take their end month from today (fiscal years from April), and turn
// into the specified item of their length once it is moved; the range starts where it is told.
TEST(PeriodRules, ItemsThatFollowTodayAndTheRange)
{
    const struct {
        const char* name;
        int kikan;
        QDate today;
        EndMonth end;
        PeriodStart start;
        int length;
    } cases[] = {
        {"last month on the 3rd", kKikanLastMonth, QDate(2027, 1, 3), {2026, 12}, {2026, 12}, 0},
        {"this fiscal year in January",
         kKikanThisFiscalYear,
         QDate(2027, 1, 3),
         {2027, 3},
         {2026, 4},
         11},
        {"this fiscal year on its first day",
         kKikanThisFiscalYear,
         QDate(2026, 4, 1),
         {2027, 3},
         {2026, 4},
         11},
        {"last fiscal year in March",
         kKikanLastFiscalYear,
         QDate(2026, 3, 31),
         {2025, 3},
         {2024, 4},
         11},
        {"last fiscal year in April",
         kKikanLastFiscalYear,
         QDate(2026, 4, 1),
         {2026, 3},
         {2025, 4},
         11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto end = relativeEndMonth(c.kikan, c.today);
        ASSERT_TRUE(end);
        EXPECT_EQ(std::pair(end->year, end->month), std::pair(c.end.year, c.end.month));
        const PeriodStart start = SetPeriodStart(end->year, end->month, c.kikan);
        EXPECT_EQ(std::pair(start.year, start.month), std::pair(c.start.year, c.start.month));
        EXPECT_EQ(lengthItem(c.kikan), c.length);
    }
    for (int k : {0, 11, kKikanAll, kKikanRange, -1}) {
        EXPECT_FALSE(relativeEndMonth(k, QDate(2027, 1, 3))) << k;
        EXPECT_EQ(lengthItem(k), k);
    }

    const struct {
        const char* name;
        PeriodStart first;
        PeriodStart start;
    } ranges[] = {
        {"across a year", {2025, 11}, {2025, 11}},
        {"one month", {2026, 2}, {2026, 2}},
        {"first after last", {2026, 3}, {2026, 2}},
        {"no first month", {}, {2026, 2}},
    };
    for (const auto& r : ranges) {
        SCOPED_TRACE(r.name);
        const PeriodStart start = SetPeriodStart(2026, 2, kKikanRange, r.first);
        EXPECT_EQ(std::pair(start.year, start.month), std::pair(r.start.year, r.start.month));
    }
    const QStringList texts = kikanItemTexts();
    ASSERT_EQ(texts.size(), kKikanAllItems);
    EXPECT_EQ(texts.mid(kKikanAll),
              (QStringList{"すべて", "先月", "今年度", "前年度", "期間指定"}));
}

TEST(PeriodRules, AllDataOnLeapDayEndsOnTheLastDayOfFebruary)
{
    // 29 February 2013 does not exist; the end must fall back to the 28th with the time kept, and
    // not run over into March.
    const Period p = GetPeriodDates({}, 2012, 2, at(2012, 2, 29, 12));
    EXPECT_EQ(p.end, at(2013, 2, 28, 12));
}

TEST(PeriodRules, EndMonthWrap)
{
    // Positions 0 and 13 lie one step outside the months and carry into the neighbouring year. At
    // 1900 and 3000 the year stays put and only the month wraps, so 1900 with 0 gives December
    // 1900. This limit binds the end month only: a start may lie earlier, as 1898 does above.
    const struct {
        const char* name;
        int year, position;
        EndMonth after;
    } cases[] = {
        {"down from January", 2009, 0, {2008, 12}},
        {"up from December", 2009, 13, {2010, 1}},
        {"inside the year", 2009, 7, {2009, 7}},
        {"down at the lowest year", 1900, 0, {1900, 12}},
        {"up at the highest year", 3000, 13, {3000, 1}},
    };
    for (const auto& c : cases) {
        const EndMonth end = wrapEndMonth(c.year, c.position);
        EXPECT_EQ(end.year, c.after.year) << c.name;
        EXPECT_EQ(end.month, c.after.month) << c.name;
    }
}

TEST(PeriodRules, EndLabels)
{
    EXPECT_EQ(yearLabel(2009), QStringLiteral("2009年"));
    // One-digit months are padded with a space to the width of two digits.
    EXPECT_EQ(toMonthLabel(3), QStringLiteral(" 3月"));
    EXPECT_EQ(toMonthLabel(11), QStringLiteral("11月"));
}

} // namespace
