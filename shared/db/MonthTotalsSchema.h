#pragma once
// Month totals of the print data, kept exact by triggers as rows arrive and leave: per user, per
// printer, per computer and per printer and user. A month is the first seven characters of
// dbDateTime ("yyyy-MM"). A totals row exists only while at least one print data row counts in it.

#include <QStringList>

namespace qmk {

enum class Engine;

// The upgrade step's statements: the totals tables and their triggers, filled from the print data
// already in the file, in the engine's own words.
const QStringList& monthTotalsStatements(Engine engine);
// The four totals tables' names.
const QStringList& monthTotalsTables();
// The trigger that subtracts a deleted print data row from the totals.
inline constexpr char kMonthTotalsDeleteTrigger[] = "trgPrintingDataTotalsDelete";

} // namespace qmk
