/*
 * Turns the rows of an executed query into CSV or aligned text and passes them to a stdio stream
 * through Buffer. streamView picks one of two paths: text for a view other than Jobs is collected
 * first and laid out by alignedText, and everything else is written row by row. Both paths feed
 * ViewTotals while reading and format its row like a data row. Because next() also returns false
 * on an error, both call checkRead after their loop.
 */
#include "console/report/ViewStream.h"

#include "console/core/ViewTotals.h"
#include "console/report/ReportExport.h"

#include <QSqlError>
#include <charconv>
#include <stdexcept>

namespace qmk::console {

namespace {

// Output gathered into large writes.
class Buffer {
public:
    explicit Buffer(std::FILE* out) : out_(out) { data_.reserve(kSize + 4096); }
    // Sends the remainder on every way out of streamView, an exception included, so rows gathered
    // before a read error still reach the stream.
    ~Buffer() { flush(); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    void append(const char* p, qsizetype n)
    {
        data_.append(p, n);
        if (data_.size() >= kSize) {
            flush();
        }
    }
    void append(char c) { append(&c, 1); }
    void append(const QByteArray& b) { append(b.constData(), b.size()); }
    void flush()
    {
        if (!data_.isEmpty()) {
            std::fwrite(data_.constData(), 1, size_t(data_.size()), out_);
            data_.clear();
        }
    }

private:
    static constexpr qsizetype kSize = 1 << 16;
    std::FILE* out_;
    QByteArray data_;
};

// A CSV field: integers as they are, the saving rate with one decimal, text as UTF-8, quoted
// where it must be; an absent value empty.
void appendValue(Buffer& b, const QVariant& v, bool isRate)
{
    if (v.isNull()) {
        return;
    }
    char digits[32];
    // Tested before the type, so that a rate held as an integer still gets its decimal: 50 is
    // written as 50.0.
    if (isRate) {
        const int n = std::snprintf(digits, sizeof digits, "%.1f", v.toDouble());
        b.append(digits, n);
        return;
    }
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int: {
        const auto r = std::to_chars(digits, digits + sizeof digits, v.toLongLong());
        b.append(digits, r.ptr - digits);
        return;
    }
    default:
        break;
    }
    const QString text = v.toString();
    b.append(csvField(text).toUtf8());
}

// A CSV line of columns values, value(c) giving column c.
template <class Value> void csvRow(Buffer& b, int columns, int rateColumn, const Value& value)
{
    for (int c = 0; c < columns; ++c) {
        if (c > 0) {
            b.append(',');
        }
        appendValue(b, value(c), c == rateColumn);
    }
    b.append('\n');
}

QString valueText(const QVariant& v, bool isRate)
{
    if (v.isNull()) {
        return {};
    }
    return isRate ? QString::number(v.toDouble(), 'f', 1) : v.toString();
}

// A text line: the first column left-aligned, the others right-aligned, two blanks between,
// no blanks at the end.
QByteArray textLine(const QStringList& cells, const QList<qsizetype>& widths, bool isHeader)
{
    QString line;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        // The pad is counted in display columns, not characters, and stops at 0, so a cell that is
        // too wide is kept whole. With width 6, the value 42 gets four blanks before it; header
        // cells get theirs after, in every column. A cell without a width gets no pad.
        const QString pad(std::max<qsizetype>(0, widths.value(i) - displayWidth(cells[i])), u' ');
        if (i > 0) {
            line += QStringLiteral("  ");
        }
        line += (i == 0 || isHeader) ? cells[i] + pad : pad + cells[i];
    }
    while (line.endsWith(u' ')) {
        line.chop(1);
    }
    return (line + u'\n').toUtf8();
}

// Call it once next() has returned false: only lastError tells a finished read from a broken one.
void checkRead(const QSqlQuery& q)
{
    if (q.lastError().isValid()) {
        throw std::runtime_error(QStringLiteral("The print data cannot be read: %1")
                                     .arg(q.lastError().text())
                                     .toStdString());
    }
}

QStringList cellsOf(const QVariantList& row, int rateColumn)
{
    QStringList cells;
    for (qsizetype i = 0; i < row.size(); ++i) {
        cells << valueText(row[i], i == rateColumn);
    }
    return cells;
}

} // namespace

// Works on UTF-16 units. Both halves of a surrogate pair fall outside the wide ranges and count
// one each, so a character beyond the basic plane comes to two. Half-width katakana, from U+FF61,
// count one. "A合計" gives 1 + 2 + 2 = 5.
qsizetype displayWidth(const QString& text)
{
    qsizetype width = 0;
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) ||
                          (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) ||
                          (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
                          (u >= 0xFFE0 && u <= 0xFFE6);
        width += wide ? 2 : 1;
    }
    return width;
}

QByteArray alignedText(const QStringList& header, const QList<QStringList>& rows)
{
    QList<qsizetype> widths;
    for (const QString& h : header) {
        widths << displayWidth(h);
    }
    for (const QStringList& r : rows) {
        // Cells beyond the header's columns have no width to raise; textLine prints them without
        // padding.
        for (qsizetype i = 0; i < r.size() && i < widths.size(); ++i) {
            widths[i] = std::max(widths[i], displayWidth(r[i]));
        }
    }
    QByteArray out = textLine(header, widths, true);
    for (const QStringList& r : rows) {
        out += textLine(r, widths, false);
    }
    return out;
}

qint64 streamView(QSqlQuery& q, UsageView view, const QStringList& header,
                  const StreamOptions& options, std::FILE* out)
{
    Buffer b(out);
    if (options.bom) {
        // The array's closing zero byte is not part of the mark.
        b.append(kUtf8Bom, sizeof kUtf8Bom - 1);
    }
    const int columns = int(header.size());
    const int rateColumn = viewColumns(view).rate;
    ViewTotals totals(view);
    const QString totalsLabel = QStringLiteral("合計");
    qint64 count = 0;
    // Copies the current record, so it may be called only after next() has returned true.
    const auto rowOf = [&] {
        QVariantList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            row << q.value(c);
        }
        return row;
    };

    if (options.text && view != UsageView::Jobs) {
        // A summing view has a row per key: read them all for the widths.
        QList<QStringList> rows;
        while (q.next()) {
            const QVariantList row = rowOf();
            totals.add(row);
            rows << cellsOf(row, rateColumn);
        }
        // Checked before any line is laid out, so a failed read in this path writes neither header
        // nor rows.
        checkRead(q);
        // Taken before the totals row joins the list, which keeps that row out of the result.
        count = rows.size();
        if (options.totals) {
            rows << cellsOf(totals.row(totalsLabel), rateColumn);
        }
        b.append(alignedText(header, rows));
        return count;
    }

    QList<qsizetype> widths;
    if (options.text) {
        for (int w : kJobTextWidths) {
            widths << w;
        }
    }
    // Also writes the totals row, so in CSV that row must hold at least as many values as the
    // header, since row[c] is read for each column.
    const auto writeRow = [&](const QVariantList& row) {
        if (options.text) {
            b.append(textLine(cellsOf(row, rateColumn), widths, false));
            return;
        }
        csvRow(b, columns, rateColumn, [&](int c) { return row[c]; });
    };
    if (options.text) {
        b.append(textLine(header, widths, true));
    } else {
        b.append(header.join(u',').toUtf8() + '\n');
    }
    while (q.next()) {
        ++count;
        if (options.text || options.totals) {
            const QVariantList row = rowOf();
            if (options.totals) {
                totals.add(row);
            }
            writeRow(row);
            continue;
        }
        // The common case, CSV without totals: no row list.
        csvRow(b, columns, rateColumn, [&](int c) { return q.value(c); });
    }
    // Comes before the totals, so a read that broke off throws instead of ending in a sum of only
    // some rows. The rows already written stay in the output.
    checkRead(q);
    if (options.totals) {
        writeRow(totals.row(totalsLabel));
    }
    return count;
}

} // namespace qmk::console
