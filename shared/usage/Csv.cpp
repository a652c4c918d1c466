#include "shared/usage/Csv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace qmk {

QString csvLine(const QStringList& fields, QStringView lineEnd)
{
    QStringList out;
    for (const QString& f : fields) {
        out << csvField(f);
    }
    return out.join(u',').append(lineEnd);
}

QString csvField(const QString& v)
{
    static const QString special = QStringLiteral(",\"\r\n");
    if (std::none_of(v.cbegin(), v.cend(), [](QChar ch) { return special.contains(ch); })) {
        return v;
    }
    return u'"' + QString(v).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

void appendCsvField(QByteArray& out, QByteArrayView utf8)
{
    const auto special = [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; };
    if (std::none_of(utf8.begin(), utf8.end(), special)) {
        out.append(utf8);
        return;
    }
    out.append('"');
    for (const char c : utf8) {
        if (c == '"') {
            out.append('"');
        }
        out.append(c);
    }
    out.append('"');
}

void appendOneDecimal(QByteArray& out, double v)
{
    // A value already at one decimal (as the rates are) is written from its tenths; any other
    // goes through printf, whose rounding of the exact binary value may differ at a tie.
    const double tenths = v * 10.0;
    if (std::fabs(v) < 1e15 && std::fabs(tenths - std::round(tenths)) < 1e-6) {
        const long long t = std::llabs(std::llround(tenths));
        char digits[32];
        char* p = digits;
        if (std::signbit(v)) {
            *p++ = '-';
        }
        p = std::to_chars(p, digits + sizeof digits - 2, t / 10).ptr;
        *p++ = '.';
        *p++ = char('0' + t % 10);
        out.append(digits, p - digits);
        return;
    }
    char digits[64];
    const int n = std::snprintf(digits, sizeof digits, "%.1f", v);
    out.append(digits, n);
}

} // namespace qmk
