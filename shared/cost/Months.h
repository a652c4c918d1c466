#pragma once
// Months as the totals key them: "yyyy-MM".

#include <QDate>
#include <QString>

namespace qmk {

// The month of a day.
QString monthOf(const QDate& day);
// The month count months after month (before it when count is negative).
QString addMonths(const QString& month, int count);
// The first day of a month; invalid when the text is no month.
QDate firstDayOf(const QString& month);
// Whether text is a month of the years 1900 to 3000.
bool isMonth(const QString& text);

} // namespace qmk
