#pragma once
// Money as the price list, the costs and the budgets keep it: whole millionths of the currency's
// unit in a 64-bit integer, never a floating-point value. A price per page is often a fraction of
// the currency's smallest coin (1.5 yen, 0.8 cents), so prices and the exact costs summed from
// them carry six decimals; whatever is shown, exported or mailed is rounded once, where it is
// shown, to the currency's minor unit (CostDecimals: 0 for yen, 2 for euros), half away from zero.

#include "shared/TdmRegistryCtl.h"

#include <QString>
#include <QStringView>
#include <optional>

namespace qmk {

// Millionths of the currency's unit in one unit.
inline constexpr qint64 kMicrosPerUnit = 1000000;
inline constexpr int kMaxMoneyDecimals = 6;

// The currency of the settings: its name as shown (CostCurrency, "JPY" unless set) and its
// decimals (CostDecimals, 0 unless set; outside 0 to 6 reads as 0).
struct Currency {
    QString name = QStringLiteral("JPY");
    int decimals = 0;
};
Currency readCurrency(const TdmRegistryCtl& registry);

// A decimal amount ("12", "-0.5", "1.234567") in millionths; none when it is no such number, has
// more than six decimals or lies beyond what the integer holds.
std::optional<qint64> parseMoney(QStringView text);

// The amount rounded to the minor unit, in minor units (e.g. cents).
qint64 minorUnits(qint64 micros, int decimals);

// The amount rounded to the minor unit, with that many decimals ("1234.50"); grouped: with
// thousands separators (",") for a printed page.
QString formatMoney(qint64 micros, int decimals, bool grouped = false);

// A price as it was typed: as many decimals as it needs, at least the currency's ("1.5",
// "0.000125").
QString formatPrice(qint64 micros, int decimals);

} // namespace qmk
