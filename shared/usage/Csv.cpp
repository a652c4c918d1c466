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

namespace {

// Names come from print records any allowed client sends: a text a spreadsheet would run as a
// formula (or a command) is kept text by a leading single quote. A plain number ("-3", "1.5")
// is none.
bool looksLikeFormula(QByteArrayView utf8)
{
    if (utf8.isEmpty() || !QByteArrayView("=+-@\t\r").contains(utf8.front())) {
        return false;
    }
    qsizetype i = utf8.front() == '-' ? 1 : 0;
    const qsizetype digitsFrom = i;
    while (i < utf8.size() && utf8[i] >= '0' && utf8[i] <= '9') {
        ++i;
    }
    if (i == digitsFrom) {
        return true;
    }
    if (i < utf8.size() && utf8[i] == '.') {
        const qsizetype decimalsFrom = ++i;
        while (i < utf8.size() && utf8[i] >= '0' && utf8[i] <= '9') {
            ++i;
        }
        if (i == decimalsFrom) {
            return true;
        }
    }
    return i != utf8.size();
}

} // namespace

QString csvField(const QString& v)
{
    QByteArray out;
    appendCsvField(out, v.toUtf8());
    return QString::fromUtf8(out);
}

void appendCsvField(QByteArray& out, QByteArrayView utf8)
{
    const auto special = [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; };
    const bool guard = looksLikeFormula(utf8);
    if (std::none_of(utf8.begin(), utf8.end(), special)) {
        if (guard) {
            out.append('\'');
        }
        out.append(utf8);
        return;
    }
    out.append('"');
    if (guard) {
        out.append('\'');
    }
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
