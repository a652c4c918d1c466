#pragma once
// qmkprice: the price list on the command line (see docs/COSTS.md).
//   qmkprice list [--at YYYY-MM] [--text]
//   qmkprice set (--printer NAME | --group NAME | --default) [--size SIZE] --from YYYY-MM
//                [--page-mono X] [--page-colour X] [--sheet X] [--two-sided X]
//   qmkprice delete (--printer NAME | --group NAME | --default) [--size SIZE] --from YYYY-MM
//   qmkprice sizes [--text]
// Amounts are in the currency's units with up to six decimals; an amount not given is 0.

#include <QStringList>

namespace qmk::qmkprice {

// The exit status: 0 done; 1 the lock, the database or a name failed; 2 a wrong command line.
int runPriceCommand(const QStringList& arguments);

} // namespace qmk::qmkprice
