#include "shared/cost/Months.h"

namespace qmk {

QString monthOf(const QDate& day)
{
    return day.toString(QStringLiteral("yyyy-MM"));
}

QString addMonths(const QString& month, int count)
{
    return monthOf(firstDayOf(month).addMonths(count));
}

QDate firstDayOf(const QString& month)
{
    if (month.size() != 7 || month.at(4) != u'-') {
        return {};
    }
    return QDate::fromString(month + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
}

bool isMonth(const QString& text)
{
    const QDate d = firstDayOf(text);
    return d.isValid() && d.year() >= 1900 && d.year() <= 3000;
}

} // namespace qmk
