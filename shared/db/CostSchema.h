#pragma once
// What costs, budgets and the mailed reports keep in the print database (one upgrade step):
//
// - tblMonthCost: every record's counts per month, user, printer, computer and paper size (""
//   for a record that names none), with its colour pages (0 where it tells none); kept exact by
//   triggers on the print data, in parts as the other month totals are (TotalsPartsSchema.h). A
//   cost is read from it at the price that held in each month, so a view never reads the records
//   themselves.
// - tblMonthSectionCost: the same summed by each user's current section, per month, printer and
//   paper size, part by part; kept exact by triggers on tblMonthCost and on tblUserInfo (a user
//   added, removed or moved takes their months along, found through tblMonthCost's index by user),
//   as tblMonthSection is. The section views, the charge-back and the section budgets read it.
// - tblPrice: the price list, per printer (0: every printer without one of its own), paper size
//   ("": every size without a row of its own) and the month from which the price holds.
// - tblBudget: monthly budgets per user or section; tblBudgetNotice: the warnings sent, once per
//   month, budget and level.
// - tblMailOutbox: every mail until it is sent and after; tblMailDone: the runs done once a
//   month (the monthly reports queued).
// - tblUserMail: users' mail addresses from the directory sync.

#include <QStringList>

namespace qmk {

enum class Engine;

// The upgrade step's statements.
const QStringList& costStatements(Engine engine);
// Adds the print data rows for which where holds (a condition on tblPrintingData AS s, its values
// bound by the caller) to tblMonthCost, grouped, in the session's part: what the insert trigger
// does, for a bulk insert that suspends it.
QString addRecordsToCostTotals(const QString& where, Engine engine);
// Both cost totals made again from the print data, for a bulk change with the triggers on the
// records' updates and on tblMonthCost suspended.
QStringList rebuildCostTotals();

inline constexpr char kCostTotalsTable[] = "tblMonthCost";
inline constexpr char kSectionCostTable[] = "tblMonthSectionCost";
// The triggers a bulk deletion of print data sets aside (with those of the other totals), on
// tblPrintingData and on tblMonthCost; it then deletes the months of both tables itself.
inline constexpr char kCostTotalsDeleteTrigger[] = "trgPrintingDataCostDelete";
inline constexpr char kSectionCostDeleteTrigger[] = "trgMonthCostSectionDelete";
inline constexpr char kCostTotalsInsertTrigger[] = "trgPrintingDataCostInsert";
inline constexpr char kCostTotalsUpdateTrigger[] = "trgPrintingDataCostUpdate";
inline constexpr char kSectionCostInsertTrigger[] = "trgMonthCostSectionInsert";
inline constexpr char kSectionCostUpdateTrigger[] = "trgMonthCostSectionUpdate";

} // namespace qmk
