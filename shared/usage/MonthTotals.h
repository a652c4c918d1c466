#pragma once
// How a period is answered from the month totals: the whole calendar months it covers are read
// from the totals, the parts of months at either end (if any) from the print data through its
// dbDateTime index. A console period of whole months has no such parts; "all data" ends one year
// after now, in the middle of a month, so its tail is a range in which records rarely exist.

#include "shared/usage/Period.h"

#include <QSqlQuery>
#include <QString>

namespace qmk {

struct PeriodParts {
    QString firstMonth; // "yyyy-MM": the whole months are firstMonth <= Month < endMonth
    QString endMonth;
    QString headStart; // dbDateTime texts: the records of headStart <= dbDateTime < headEnd
    QString headEnd;
    QString tailStart; // and of tailStart <= dbDateTime < tailEnd
    QString tailEnd;
};

PeriodParts splitPeriod(const Period& period);

// Binds :firstMonth, :endMonth, :headStart, :headEnd, :tailStart, :tailEnd.
void bindPeriodParts(QSqlQuery& query, const PeriodParts& parts);

} // namespace qmk
