#pragma once
// The viewing period chosen in the console's toolbar: the end month (year and month up-downs) and
// the length (the period combo box) give the start month and the date-time range of the records.

#include "shared/usage/Period.h"

#include <QString>

namespace qmk {

// The start month of the period. month 0: no start, all data ("すべて").
struct PeriodStart {
    int year = 0;
    int month = 0;
};

// The length of each period item, in months; the last item ("すべて") has none.
inline constexpr int kKikanItems = 14;
int periodMonths(int kikanIndex); // 0 for "すべて", a typed text (-1) or any other index

// Items 0 to 12 count back periodMonths - 1 months from the end month; anything else is all data.
PeriodStart SetPeriodStart(int toYear, int toMonth, int kikanIndex);

// From 1 January 2001 to now plus one year for all data; otherwise from day 1 of the start month
// to day 1 of the month after the end month.
Period GetPeriodDates(const PeriodStart& start, int toYear, int toMonth, const QDateTime& now);

// The end month after an arrow of its up-down: a position below 1 becomes December of the year
// before, one above 12 January of the year after; the year stays within its up-down's range.
struct EndMonth {
    int year = 0;
    int month = 0;
};
inline constexpr int kMinYear = 1900;
inline constexpr int kMaxYear = 3000;
EndMonth wrapEndMonth(int year, int monthPosition);

// The toolbar's label texts.
QString yearLabel(int year);                      // "%4d年"
QString toMonthLabel(int month);                  // "%2d月"
QString fromYearLabel(const PeriodStart& start);  // "%4d年", empty for all data
QString fromMonthLabel(const PeriodStart& start); // "%2d月 ～", "～" for all data

} // namespace qmk
