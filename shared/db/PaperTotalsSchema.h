#pragma once
// The print data's colour and paper size: three nullable columns of tblPrintingData (ColorPages,
// the pages printed in colour; MediaSize, the paper size asked for; PagesExact, 1 when the pages
// and sides are exact, 0 when they are the most the job can have printed) and their month
// totals, per month, printer, user, computer and paper size (an empty name for a record that
// names none): tblMonthPaper holds the records that tell one of the three, tblMonthColor those
// that tell their colour, so that a total can tell colour pages of 0 from colour not told. Rows
// stored before the columns existed, and rows of sources that tell none, stay out of both. The
// totals are kept exact by triggers on insert, delete and update of the print data, in the same
// transaction.

#include <QString>
#include <QStringList>

namespace qmk {

enum class Engine;

// The upgrade steps' statements: the columns and tblMonthPaper; tblMonthColor, filled from the
// records already there.
const QStringList& paperTotalsStatements(Engine engine);
const QStringList& colorTotalsStatements(Engine engine);
inline constexpr char kPaperTotalsTable[] = "tblMonthPaper";
inline constexpr char kPaperTotalsDeleteTrigger[] = "trgPrintingDataPaperDelete";
inline constexpr char kColorTotalsTable[] = "tblMonthColor";
inline constexpr char kColorTotalsDeleteTrigger[] = "trgPrintingDataColorDelete";

} // namespace qmk
