#pragma once
// The figures of print counts priced: the price of a printer and paper size in a month, found in
// the price list once and kept.

#include "shared/cost/Costs.h"
#include "shared/cost/PriceList.h"

#include <QHash>
#include <optional>

namespace qmk {

class Pricer {
public:
    explicit Pricer(const PriceList& prices) : m_prices(prices) {}

    CostFigures figures(int printer, const QString& size, const QString& month,
                        const PrintCounts& counts)
    {
        const std::pair<int, QString> key(printer, month + u'\n' + size);
        auto it = m_cache.constFind(key);
        if (it == m_cache.cend()) {
            it = m_cache.insert(key, m_prices.priceFor(printer, size, month));
        }
        CostFigures f;
        f.counts = counts;
        if (*it) {
            f.cost = costOf(**it, counts);
        } else {
            f.unpricedPages = counts.pages;
        }
        return f;
    }

private:
    const PriceList& m_prices;
    QHash<std::pair<int, QString>, std::optional<Price>> m_cache; // (printer, month and size)
};

} // namespace qmk
