#include "agent/AgentRecord.h"

#include "shared/PrintRecord.h"

#include <QDateTime>
#include <algorithm>
#include <cstdlib>

namespace qmk::agent {

namespace {

constexpr int kMaxCount = 9999;
constexpr int kMinCount = -999;

// A count cut to what kMaxParts records hold.
int clampToParts(int count)
{
    return int(
        std::clamp<qint64>(count, qint64(kMinCount) * kMaxParts, qint64(kMaxCount) * kMaxParts));
}

// How many records a count needs so that each part fits four characters.
int partsFor(int count)
{
    // Division rounded up: 10000 gives (10000 + 9998) / 9999 = 2 records.
    if (count > kMaxCount) {
        return int((qint64(count) + kMaxCount - 1) / kMaxCount);
    }
    // Here a record holds 999, as the minus sign takes one of the four characters: -1000 gives
    // (1000 + 998) / 999 = 2.
    if (count < kMinCount) {
        return int((-qint64(count) - kMinCount - 1) / -kMinCount);
    }
    return 1;
}

// Part i of n of a count spread as evenly as the whole numbers allow.
int share(int count, int i, int n)
{
    // Division cuts towards zero, so rest has the sign of count and is handed out one unit each to
    // the first parts: 20000 over 3 gives 6667, 6667, 6666, and -2000 gives -667, -667, -666.
    const qint64 base = qint64(count) / n;
    const qint64 rest = qint64(count) % n;
    return int(base + (i < std::llabs(rest) ? (rest > 0 ? 1 : -1) : 0));
}

// The time stamps of n parts: the original, then one millisecond apart, forwards unless that
// would leave the original's day. A stamp that is not a valid time is kept for every part.
QList<QByteArray> partStamps(const QByteArray& stamp, int n)
{
    QList<QByteArray> stamps(n, stamp);
    const auto parsed = record::timeStamp(record::rightAligned(stamp, 18));
    if (!parsed || n == 1) {
        return stamps;
    }
    // Testing the last stamp is enough. Two parts at 23:59:59.999 would end on the next day, so
    // the second becomes 23:59:59.998; with at most 1000 parts the way back is 999 ms and stays
    // within the day.
    const int step = parsed->addMSecs(n - 1).date() == parsed->date() ? 1 : -1;
    for (int i = 1; i < n; ++i) {
        const QDateTime t = parsed->addMSecs(qint64(i) * step);
        stamps[i] = t.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() +
                    QByteArray::number(t.time().msec()).rightJustified(4, '0');
    }
    return stamps;
}

} // namespace

int leadingInteger(const QString& word)
{
    const QByteArray text = word.toLatin1();
    qsizetype i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i++] == '-';
    }
    qint64 value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // The value stops growing at 2^31, so a digit string of any length cannot overflow; the
        // clamp below then gives 2147483647, or -2147483648 with a minus sign.
        value = std::min<qint64>(value * 10 + (text[i] - '0'), qint64(1) << 31);
    }
    value = negative ? -value : value;
    return int(std::clamp<qint64>(value, INT32_MIN, INT32_MAX));
}

std::optional<AgentRecord> parseAgentWords(const QStringList& words)
{
    if (words.size() <= 2) {
        return std::nullopt;
    }
    AgentRecord r;
    r.stamp = words[0].toLatin1();
    r.pages = leadingInteger(words[1]);
    r.sides = leadingInteger(words[2]);
    r.sheets = words.size() > 3 ? leadingInteger(words[3]) : 0;
    qsizetype printerFrom = 4;
    if (words.size() >= 8 && words[4] == QLatin1String(record::kVersion2Tag)) {
        const auto told = [](const QString& w) { return w != u"-"; };
        record::Extension e;
        if (told(words[5])) {
            e.colorPages = std::max(0, leadingInteger(words[5]));
        }
        if (told(words[6])) {
            e.pagesExact = words[6] == u"1";
        }
        e.mediaSize = told(words[7]) ? words[7] : QString();
        r.extension = e;
        printerFrom = 8;
    }
    for (qsizetype i = printerFrom; i < words.size(); ++i) {
        r.printer += words[i] + QLatin1Char(' ');
    }
    return r;
}

QList<AgentRecord> splitToFit(const AgentRecord& record, bool* clamped)
{
    AgentRecord whole = record;
    for (int* count : {&whole.pages, &whole.sides, &whole.sheets}) {
        *count = clampToParts(*count);
    }
    if (clamped) {
        *clamped = whole.pages != record.pages || whole.sides != record.sides ||
                   whole.sheets != record.sheets;
    }
    const int n = std::max({partsFor(whole.pages), partsFor(whole.sides), partsFor(whole.sheets)});
    const QList<QByteArray> stamps = partStamps(whole.stamp, n);
    QList<AgentRecord> parts;
    parts.reserve(n);
    for (int i = 0; i < n; ++i) {
        AgentRecord part = whole;
        part.stamp = stamps[i];
        part.pages = share(whole.pages, i, n);
        part.sides = share(whole.sides, i, n);
        part.sheets = share(whole.sheets, i, n);
        if (whole.extension && whole.extension->colorPages) {
            part.extension->colorPages = share(clampToParts(*whole.extension->colorPages), i, n);
        }
        parts << part;
    }
    return parts;
}

QByteArray bufferLine(const AgentRecord& record, const QString& userName)
{
    QByteArray line = record::rightAligned(record.stamp, record::kTimeStamp.width);
    for (int count : {record.pages, record.sides, record.sheets}) {
        line += record::rightAligned(QByteArray::number(count), 4);
    }
    line += record::nameField(record.printer, record::kPrinterName.width);
    line += record::nameField(userName, record::kUserName.width);
    if (record.extension) {
        line += record::extensionField(*record.extension);
    }
    return line;
}

QByteArray frameFromLine(const QByteArray& line, const QString& computerName)
{
    return record::kStx + line.left(126).leftJustified(126, ' ') +
           record::nameField(computerName, record::kComputerName.width) + line.mid(126) +
           record::kEtx;
}

} // namespace qmk::agent
