#include "agent/AgentRecord.h"

#include "shared/PrintRecord.h"

#include <QDateTime>
#include <algorithm>
#include <cstdlib>

namespace qmk {

namespace {

constexpr int kMaxCount = 9999;
constexpr int kMinCount = -999;

// How many records a count needs so that each part fits four characters.
int partsFor(int count)
{
    if (count > kMaxCount) {
        return int((qint64(count) + kMaxCount - 1) / kMaxCount);
    }
    if (count < kMinCount) {
        return int((-qint64(count) - kMinCount - 1) / -kMinCount);
    }
    return 1;
}

// Part i of n of a count spread as evenly as the whole numbers allow.
int share(int count, int i, int n)
{
    const qint64 base = qint64(count) / n;
    const qint64 rest = qint64(count) % n;
    return int(base + (i < std::llabs(rest) ? (rest > 0 ? 1 : -1) : 0));
}

QByteArray stampPlus(const QByteArray& stamp, int ms)
{
    const auto parsed = record::timeStamp(record::rightAligned(stamp, 18));
    if (!parsed || ms == 0) {
        return stamp;
    }
    const QDateTime t = parsed->addMSecs(ms);
    return t.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() +
           QByteArray::number(t.time().msec()).rightJustified(4, '0');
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
    for (qsizetype i = 4; i < words.size(); ++i) {
        r.printer += words[i] + QLatin1Char(' ');
    }
    return r;
}

QList<AgentRecord> splitToFit(const AgentRecord& record)
{
    const int n =
        std::max({partsFor(record.pages), partsFor(record.sides), partsFor(record.sheets)});
    QList<AgentRecord> parts;
    for (int i = 0; i < n; ++i) {
        AgentRecord part = record;
        part.stamp = stampPlus(record.stamp, i);
        part.pages = share(record.pages, i, n);
        part.sides = share(record.sides, i, n);
        part.sheets = share(record.sheets, i, n);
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
    return line;
}

QByteArray frameFromLine(const QByteArray& line, const QString& computerName)
{
    return record::kStx + line.left(126).leftJustified(126, ' ') +
           record::nameField(computerName, record::kComputerName.width) + record::kEtx;
}

} // namespace qmk
