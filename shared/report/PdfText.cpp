#include "shared/report/PdfText.h"

#include <QIODevice>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstring>

namespace qmk {

namespace {

const QByteArray kBegin = QByteArrayLiteral("begincmap");
const QByteArray kEnd = QByteArrayLiteral("endcmap");
// A glyph-to-text map is small: a few bytes per glyph of the fonts a report uses.
constexpr qsizetype kMaxMap = 1 << 22;
constexpr qsizetype kChunk = 1 << 20;

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The ideograph a radical stands for, or 0.
char16_t ideographOf(char16_t code)
{
    if (code < 0x2E80 || code > 0x2FDF) {
        return 0;
    }
    const QString folded = QString(QChar(code)).normalized(QString::NormalizationForm_KC);
    return folded.size() == 1 && folded[0].unicode() != code ? folded[0].unicode() : 0;
}

// Rewrites the 4-digit token <XXXX> at at when it names a radical.
bool fixToken(char* at)
{
    int code = 0;
    for (int i = 1; i <= 4; ++i) {
        const int v = hexValue(at[i]);
        if (v < 0) {
            return false;
        }
        code = code * 16 + v;
    }
    const char16_t ideograph = ideographOf(char16_t(code));
    if (ideograph == 0) {
        return false;
    }
    const QByteArray hex = QByteArray::number(ideograph, 16).toUpper().rightJustified(4, '0');
    std::copy(hex.cbegin(), hex.cend(), at + 1);
    return true;
}

// The 4-digit tokens of a line of a map, in order.
QList<qsizetype> tokens(const char* line, qsizetype size)
{
    QList<qsizetype> out;
    for (qsizetype i = 0; i + 5 < size; ++i) {
        if (line[i] == '<' && line[i + 5] == '>') {
            out << i;
            i += 5;
        }
    }
    return out;
}

// One line of a bfchar or bfrange section. Only the text side of an entry changes: the second
// token of a bfchar entry; in a bfrange, every token of an array, or the start of a range of one.
int fixLine(char* line, qsizetype size, bool range)
{
    const QList<qsizetype> at = tokens(line, size);
    int changed = 0;
    if (!range) {
        changed += at.size() == 2 && fixToken(line + at[1]) ? 1 : 0;
    } else if (const char* open = static_cast<const char*>(memchr(line, '[', size_t(size)))) {
        for (qsizetype i = 2; i < at.size(); ++i) {
            changed += line + at[i] > open && fixToken(line + at[i]) ? 1 : 0;
        }
    } else if (at.size() == 3 && std::equal(line + at[0], line + at[0] + 6, line + at[1])) {
        changed += fixToken(line + at[2]) ? 1 : 0;
    }
    return changed;
}

// The map from its "begincmap" to its "endcmap".
int fixMap(char* map, qsizetype size)
{
    int changed = 0;
    bool inChars = false, inRanges = false;
    for (qsizetype start = 0; start < size;) {
        const char* eol = static_cast<const char*>(memchr(map + start, '\n', size_t(size - start)));
        const qsizetype end = eol ? eol - map : size;
        const QByteArrayView line(map + start, end - start);
        if (line.endsWith("beginbfchar")) {
            inChars = true;
        } else if (line.endsWith("beginbfrange")) {
            inRanges = true;
        } else if (line.startsWith("endbf")) {
            inChars = inRanges = false;
        } else if (inChars || inRanges) {
            changed += fixLine(map + start, end - start, inRanges);
        }
        start = end + 1;
    }
    return changed;
}

} // namespace

QFont exportFont(double points, bool bold)
{
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("Noto Sans CJK JP")});
    font.setPointSizeF(points);
    font.setBold(bold);
    return reportTextFont(font);
}

QFont reportTextFont(QFont font)
{
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
    return font;
}

int fixTextLayer(QByteArray& pdf)
{
    int changed = 0;
    for (qsizetype from = pdf.indexOf(kBegin); from >= 0; from = pdf.indexOf(kBegin, from + 1)) {
        const qsizetype to = pdf.indexOf(kEnd, from);
        if (to < 0 || to - from > kMaxMap) {
            break;
        }
        changed += fixMap(pdf.data() + from, to - from);
    }
    return changed;
}

bool fixTextLayer(QIODevice& file)
{
    // Finds each map's start a piece at a time (the pieces overlap by less than a word), then
    // reads, fixes and writes back that map alone.
    for (qint64 offset = 0;;) {
        if (!file.seek(offset)) {
            return false;
        }
        const QByteArray piece = file.read(kChunk);
        const qsizetype at = piece.indexOf(kBegin);
        if (at < 0) {
            if (piece.size() < kChunk) {
                return true;
            }
            offset += piece.size() - kBegin.size();
            continue;
        }
        const qint64 mapStart = offset + at;
        if (!file.seek(mapStart)) {
            return false;
        }
        QByteArray map = file.read(kMaxMap);
        const qsizetype end = map.indexOf(kEnd);
        if (end < 0) {
            return true; // not a map this writer made
        }
        map.truncate(end);
        if (fixMap(map.data(), map.size()) > 0 &&
            (!file.seek(mapStart) || file.write(map) != map.size())) {
            return false;
        }
        offset = mapStart + end;
    }
}

} // namespace qmk
