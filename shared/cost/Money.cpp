#include "shared/cost/Money.h"

#include <limits>

namespace qmk {

namespace {

qint64 powerOfTen(int n)
{
    qint64 p = 1;
    while (n-- > 0) {
        p *= 10;
    }
    return p;
}

// The digits of value (not negative) in groups of three.
QString grouped(const QString& digits)
{
    QString out;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) {
            out += u',';
        }
        out += digits.at(i);
    }
    return out;
}

} // namespace

Currency readCurrency(const TdmRegistryCtl& registry)
{
    Currency c;
    const QString name = registry.read(settings::CostCurrency).trimmed();
    if (!name.isEmpty()) {
        c.name = name;
    }
    const int decimals = registry.read(settings::CostDecimals);
    c.decimals = decimals >= 0 && decimals <= kMaxMoneyDecimals ? decimals : 0;
    return c;
}

std::optional<qint64> parseMoney(QStringView text)
{
    text = text.trimmed();
    bool negative = false;
    if (text.startsWith(u'-')) {
        negative = true;
        text = text.mid(1);
    }
    const qsizetype point = text.indexOf(u'.');
    const QStringView whole = point < 0 ? text : text.left(point);
    const QStringView fraction = point < 0 ? QStringView() : text.mid(point + 1);
    if ((whole.isEmpty() && fraction.isEmpty()) || fraction.size() > kMaxMoneyDecimals ||
        (point >= 0 && fraction.isEmpty())) {
        return std::nullopt;
    }
    const auto digitsOnly = [](QStringView s) {
        for (const QChar c : s) {
            if (c < u'0' || c > u'9') {
                return false;
            }
        }
        return true;
    };
    if (!digitsOnly(whole) || !digitsOnly(fraction)) {
        return std::nullopt;
    }
    constexpr qint64 kLargestUnits = std::numeric_limits<qint64>::max() / kMicrosPerUnit - 1;
    qint64 units = 0;
    for (const QChar c : whole) {
        units = units * 10 + (c.unicode() - u'0');
        if (units > kLargestUnits) {
            return std::nullopt;
        }
    }
    qint64 micros = 0;
    for (qsizetype i = 0; i < kMaxMoneyDecimals; ++i) {
        micros = micros * 10 + (i < fraction.size() ? fraction.at(i).unicode() - u'0' : 0);
    }
    const qint64 value = units * kMicrosPerUnit + micros;
    return negative ? -value : value;
}

qint64 minorUnits(qint64 micros, int decimals)
{
    const qint64 step = powerOfTen(kMaxMoneyDecimals - decimals);
    const qint64 half = step / 2;
    // Half away from zero; step is 1 for six decimals, which leaves the value as it is.
    return micros >= 0 ? (micros + half) / step : -((-micros + half) / step);
}

QString formatMoney(qint64 micros, int decimals, bool groupDigits)
{
    const qint64 minor = minorUnits(micros, decimals);
    const qint64 scale = powerOfTen(decimals);
    const qint64 magnitude = minor < 0 ? -minor : minor;
    QString whole = QString::number(magnitude / scale);
    if (groupDigits) {
        whole = grouped(whole);
    }
    QString out = minor < 0 ? QStringLiteral("-") + whole : whole;
    if (decimals > 0) {
        out += u'.' + QStringLiteral("%1").arg(magnitude % scale, decimals, 10, QLatin1Char('0'));
    }
    return out;
}

QString formatPrice(qint64 micros, int decimals)
{
    QString text = formatMoney(micros, kMaxMoneyDecimals);
    // Trailing zeros of the fraction go, down to the currency's decimals.
    const qsizetype point = text.indexOf(u'.');
    qsizetype keep = text.size();
    while (keep > point + 1 + decimals && text.at(keep - 1) == u'0') {
        --keep;
    }
    if (keep == point + 1) {
        --keep; // no decimals left: no point either
    }
    return text.left(keep);
}

} // namespace qmk
