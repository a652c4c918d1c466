#include "shared/PrintRecord.h"

#include "platform/Cp932.h"

#include <algorithm>

namespace qmk::record {

QByteArray slice(const QByteArray& record, Field field)
{
    // Positions count from 1, indexes from 0: the printer name at 31 starts at index 30.
    return record.mid(field.position - 1, field.width);
}

QString name(const QByteArray& record, Field field)
{
    const QByteArray bytes = slice(record, field);
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    // Without the uchar cast a byte such as 0x83 would be negative where char is signed, and be
    // trimmed as a blank.
    while (begin < end && uchar(bytes[begin]) <= 0x20) {
        ++begin;
    }
    while (end > begin && uchar(bytes[end - 1]) <= 0x20) {
        --end;
    }
    return cp932::decode(bytes.mid(begin, end - begin));
}

std::optional<int> parseNumber(const QByteArray& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // Empty text, blanks alone or a lone sign end here: no digit follows.
    if (i == text.size()) {
        return std::nullopt;
    }
    long long value = 0;
    for (; i < text.size(); ++i) {
        // The limit is tested before the multiplication, so value reaches at most 1000000009,
        // which fits an int.
        if (text[i] < '0' || text[i] > '9' || value > 100000000) {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
    }
    return int(negative ? -value : value);
}

int count(const QByteArray& record, Field field)
{
    return parseNumber(slice(record, field)).value_or(0);
}

std::optional<QDateTime> timeStamp(const QByteArray& record)
{
    const QByteArray stamp = slice(record, kTimeStamp);
    // Year, month, day, hour, minute, second, milliseconds.
    const Field parts[7] = {{1, 4}, {5, 2}, {7, 2}, {9, 2}, {11, 2}, {13, 2}, {15, 4}};
    int v[7];
    for (int i = 0; i < 7; ++i) {
        const auto n = parseNumber(slice(stamp, parts[i]));
        if (!n) {
            return std::nullopt;
        }
        v[i] = *n;
    }
    const QDate date(v[0], v[1], v[2]);
    const QTime time(v[3], v[4], v[5], v[6]);
    if (v[0] < 1 || !date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    // UTC has no daylight-saving gap, so each valid wall-clock time is kept unchanged.
    return QDateTime(date, time, Qt::UTC);
}

Decoded decode(const QByteArray& record)
{
    return {timeStamp(record),
            count(record, kDocumentPages),
            count(record, kSidesOfPaper),
            count(record, kSheetsOfPaper),
            name(record, kPrinterName),
            name(record, kUserName),
            name(record, kComputerName),
            extension(record)};
}

QByteArray extensionField(const Extension& extension)
{
    const QByteArray color =
        extension.colorPages
            ? rightAligned(QByteArray::number(std::clamp(*extension.colorPages, 0, 9999)),
                           kColorPages.width)
            : QByteArray(kColorPages.width, ' ');
    const char exact = !extension.pagesExact ? ' ' : *extension.pagesExact ? 'E' : 'B';
    return QByteArray(kVersion2Tag) + color + nameField(extension.mediaSize, kMediaSize.width) +
           exact;
}

Extension extension(const QByteArray& record)
{
    Extension e;
    if (slice(record, kVersionTag) != kVersion2Tag) {
        return e;
    }
    e.colorPages = parseNumber(slice(record, kColorPages));
    if (e.colorPages && *e.colorPages < 0) {
        e.colorPages.reset();
    }
    e.mediaSize = name(record, kMediaSize);
    const QByteArray exact = slice(record, kPagesExact);
    if (exact == "E" || exact == "B") {
        e.pagesExact = exact == "E";
    }
    return e;
}

QByteArray rightAligned(const QByteArray& text, int width)
{
    return text.left(width).rightJustified(width, ' ');
}

QByteArray nameField(const QString& name, int width)
{
    return cp932::fit(cp932::encode(name), width).leftJustified(width, ' ');
}

} // namespace qmk::record
