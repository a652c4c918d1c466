#pragma once
// The print data's colour and paper size: three nullable columns of tblPrintingData (ColorPages,
// the pages printed in colour; MediaSize, the paper size asked for; PagesExact, 1 when the pages
// and sides are exact, 0 when they are the most the job can have printed) and their month
// totals, tblMonthPaper, per month, printer, user, computer and paper size (an empty name for a
// record that names none). Only records that tell one of the three count in tblMonthPaper; rows
// stored before the columns existed, and rows of sources that tell none, stay out of it. The
// totals are kept exact by triggers on insert, delete and update of the print data, in the same
// transaction.

#include <QString>
#include <QStringList>

namespace qmk {

enum class Engine;

// The upgrade step's statements.
const QStringList& paperTotalsStatements(Engine engine);
inline constexpr char kPaperTotalsTable[] = "tblMonthPaper";
inline constexpr char kPaperTotalsDeleteTrigger[] = "trgPrintingDataPaperDelete";

} // namespace qmk
