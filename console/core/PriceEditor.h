#pragma once
// The price list dialog's logic: what a price can be set for (the default, a printer group, a
// printer), a row as typed in the dialog checked and turned into a price list row, and the rows
// as the dialog lists them. Runs under the console lock held by the caller.

#include "shared/cost/PriceList.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <variant>

namespace qmk::console {

struct PriceTarget {
    int printerId = 0; // 0: every printer without a price of its own
    QString label;
};

// The default first, then every group (by its head), then every printer that heads no group,
// each by name.
QList<PriceTarget> priceTargets(const QSqlDatabase& db);

// The four amounts of a row, in the dialog's order: monochrome page, colour page, sheet,
// two-sided.
inline constexpr int kPriceAmounts = 4;

// A row typed in the dialog: the month "yyyy-MM" from which it holds, the paper size (empty:
// every size), the four amounts (empty: 0). The row, or why it cannot be one.
std::variant<PriceRow, QString> priceRowFrom(int printerId, const QString& mediaSize,
                                             const QString& validFrom, const QStringList& amounts);

// The list's rows as the dialog shows them: target, size, from and the four amounts with the
// currency's decimals.
QList<QStringList> priceRowTexts(const QList<PriceRow>& rows, const QList<PriceTarget>& targets,
                                 int decimals);

} // namespace qmk::console
