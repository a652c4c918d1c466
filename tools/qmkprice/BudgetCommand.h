#pragma once
// qmkbudget: monthly budgets on the command line (see docs/COSTS.md).
//   qmkbudget list [--month YYYY-MM] [--text]   every budget and where it stands (this month)
//   qmkbudget set (--user NAME | --section "FULL NAME") (--pages N | --money X) [--warn PERCENT]
//   qmkbudget delete (--user NAME | --section "FULL NAME")

#include <QDateTime>
#include <QStringList>

namespace qmk::qmkprice {

// The exit status: 0 done; 1 the lock, the database or a name failed; 2 a wrong command line.
int runBudgetCommand(const QStringList& arguments, const QDateTime& now);

} // namespace qmk::qmkprice
