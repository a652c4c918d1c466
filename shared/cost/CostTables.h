#pragma once
// Costs as the grids, exports and reports show them: texts rounded to the currency's minor unit
// (Money.h), for qmkreport, the mailed reports and the console's and web view's cost columns.

#include "shared/cost/Costs.h"
#include "shared/cost/Money.h"
#include "shared/usage/FiscalTable.h"

#include <QList>
#include <QStringList>

namespace qmk {

// A table of texts: its column titles, its rows and its totals row, and which columns hold
// numbers (right-aligned).
struct TextTable {
    QStringList header;
    QList<QStringList> rows;
    QStringList totals;
    QList<bool> numeric;
};

// The charge-back's rows: month, section, pages, sides, sheets, colour pages, cost, unpriced
// pages; the totals row "合計" sums every month and section (its cost rounded once).
TextTable chargeBackTable(const QList<ChargeBackRow>& rows, int decimals);

// Two more columns of a fiscal table's grid (FiscalCells, [col][row]): "今年度費用" and
// "前年度費用", the months' costs and their totals, a month of this year that has not begun
// and cost nothing shown as notBegunText() as the pages are.
FiscalCells fiscalCostCells(const FiscalTable& pages, const FiscalCosts& costs, int decimals);

// The line under a fiscal table in the console: the whole fiscal year's cost and the year
// before's, in the currency, and the pages no price covers when there are any:
// "費用 (4月–3月): 今年度 1,234 JPY / 前年度 987 JPY".
QString fiscalCostLine(const FiscalTable& pages, const FiscalCosts& costs,
                       const Currency& currency);

} // namespace qmk
