#pragma once
// The viewing period chosen in the console's toolbar: the end month (year and month up-downs) and
// the length (the period combo box) give the start month and the date-time range of the records.

#include "shared/usage/Period.h"

#include <QDate>
#include <QString>
#include <optional>

namespace qmk {

// The start month of the period. month 0: no start, all data ("すべて").
struct PeriodStart {
    int year = 0;
    int month = 0;
};

// The length of each period item, in months; "すべて" has none. Items 0 to 13 are the console's
// from the start ("１ヶ月分" to "すべて"; a kept index of them keeps its meaning); after them come
// the month before the current one, the fiscal year holding today and the one before (from
// kDefaultStartMonth), and a range of months chosen by its first and last month.
inline constexpr int kKikanItems = 14;
inline constexpr int kKikanAll = 13;
inline constexpr int kKikanLastMonth = 14;
inline constexpr int kKikanThisFiscalYear = 15;
inline constexpr int kKikanLastFiscalYear = 16;
inline constexpr int kKikanRange = 17;
inline constexpr int kKikanAllItems = 18;
// 0 for "すべて", the range, a typed text (-1) or any other index.
int periodMonths(int kikanIndex);

// Items 0 to 12 and the items that follow today count back periodMonths - 1 months from the end
// month; the range starts at rangeStart (at the end month when that lies after it, or names no
// month); anything else is all data.
PeriodStart SetPeriodStart(int toYear, int toMonth, int kikanIndex, PeriodStart rangeStart = {});

// The end month of an item that follows today ("先月", "今年度", "前年度"); none for the others.
struct EndMonth {
    int year = 0;
    int month = 0;
};
std::optional<EndMonth> relativeEndMonth(int kikanIndex, const QDate& today);
// The item of the same length as one that follows today ("１ヶ月分", "1年分"), which it turns into
// when its end month is moved; any other item as it is.
int lengthItem(int kikanIndex);

// From 1 January 2001 to now plus one year for all data; otherwise from day 1 of the start month
// to day 1 of the month after the end month.
Period GetPeriodDates(const PeriodStart& start, int toYear, int toMonth, const QDateTime& now);

// The end month after an arrow of its up-down: a position below 1 becomes December of the year
// before, one above 12 January of the year after; the year stays within its up-down's range.
inline constexpr int kMinYear = 1900;
inline constexpr int kMaxYear = 3000;
EndMonth wrapEndMonth(int year, int monthPosition);

// The toolbar's label texts.
QString yearLabel(int year);                      // "%4d年"
QString toMonthLabel(int month);                  // "%2d月"
QString fromYearLabel(const PeriodStart& start);  // "%4d年", empty for all data
QString fromMonthLabel(const PeriodStart& start); // "%2d月 ～", "～" for all data
// The period items' texts, in index order.
QStringList kikanItemTexts();

} // namespace qmk
