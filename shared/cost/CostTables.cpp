#include "shared/cost/CostTables.h"

#include "shared/cost/Money.h"
#include "shared/usage/ViewStream.h"

namespace qmk {

TextTable chargeBackTable(const QList<ChargeBackRow>& rows, int decimals)
{
    TextTable t;
    t.header = {QStringLiteral("month"),  QStringLiteral("section"),
                QStringLiteral("pages"),  QStringLiteral("sides"),
                QStringLiteral("sheets"), QStringLiteral("colour pages"),
                QStringLiteral("cost"),   QStringLiteral("unpriced pages")};
    t.numeric = {false, false, true, true, true, true, true, true};
    const auto cells = [&](const QString& month, const QString& section, const CostFigures& f) {
        return QStringList{month,
                           section,
                           QString::number(f.counts.pages),
                           QString::number(f.counts.sides),
                           QString::number(f.counts.sheets),
                           QString::number(f.counts.colorPages),
                           formatMoney(f.cost, decimals),
                           QString::number(f.unpricedPages)};
    };
    CostFigures total;
    for (const ChargeBackRow& r : rows) {
        t.rows << cells(r.month, r.section, r.figures);
        total += r.figures;
    }
    t.totals = cells(totalsLabel(), QString(), total);
    return t;
}

FiscalCells fiscalCostCells(const FiscalTable& pages, const FiscalCosts& costs, int decimals)
{
    FiscalCells c(2, QStringList(kFiscalRows));
    c[0][0] = QStringLiteral("今年度費用");
    c[1][0] = QStringLiteral("前年度費用");
    const auto money = [&](qint64 micros) {
        return QStringLiteral(" %1 ").arg(formatMoney(micros, decimals));
    };
    for (int row = 1; row <= 12; ++row) {
        const qint64 cost = costs.thisYear[row - 1];
        const bool begun = row <= pages.begunMonths || pages.thisYear[row - 1] != 0 || cost != 0;
        c[0][row] = begun ? money(cost) : notBegunText();
        c[1][row] = money(costs.lastYear[row - 1]);
    }
    c[0][kTotalsRow] = money(costs.thisTotal());
    c[1][kTotalsRow] = money(costs.lastTotal());
    return c;
}

QString fiscalCostLine(const FiscalTable& pages, const FiscalCosts& costs, const Currency& currency)
{
    const auto money = [&](qint64 micros) {
        return QStringLiteral("%1 %2").arg(formatMoney(micros, currency.decimals, true),
                                           currency.name);
    };
    QString line = QStringLiteral("費用 (%1–%2): 今年度 %3 / 前年度 %4")
                       .arg(monthLabel(fiscalRowMonth(pages.startMonth, 1)),
                            monthLabel(fiscalRowMonth(pages.startMonth, 12)),
                            money(costs.thisTotal()), money(costs.lastTotal()));
    if (costs.unpricedPages > 0) {
        line += QStringLiteral("（価格のないページ %1）").arg(costs.unpricedPages);
    }
    return line;
}

} // namespace qmk
