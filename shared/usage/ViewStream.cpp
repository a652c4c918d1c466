#include "shared/usage/ViewStream.h"

#include "shared/usage/Csv.h"
#include "shared/usage/ViewTotals.h"

#include <QSqlError>
#include <charconv>
#include <stdexcept>

namespace qmk {

namespace {

// Output gathered into large writes.
class Buffer {
public:
    explicit Buffer(std::FILE* out) : out_(out) { data_.reserve(kSize + 4096); }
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
// where it must be; an absent value empty. Out is a Buffer or a QByteArray.
template <class Out> void appendValue(Out& b, const QVariant& v, bool isRate)
{
    if (v.isNull()) {
        return;
    }
    char digits[32];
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
template <class Out, class Value>
void csvRow(Out& b, int columns, int rateColumn, const QByteArray& lineEnd, const Value& value)
{
    for (int c = 0; c < columns; ++c) {
        if (c > 0) {
            b.append(',');
        }
        appendValue(b, value(c), c == rateColumn);
    }
    b.append(lineEnd);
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

ViewCsv::ViewCsv(QSqlQuery& q, UsageView view, const QStringList& header,
                 const StreamOptions& options)
    : m_q(q), m_options(options), m_columns(int(header.size())),
      m_rateColumn(viewColumns(view).rate), m_lineEnd(options.crlf ? "\r\n" : "\n"), m_totals(view)
{
    if (options.bom) {
        m_start = kUtf8Bom;
    }
    m_start += csvLine(header, QString::fromLatin1(m_lineEnd)).toUtf8();
}

QByteArray ViewCsv::next(qsizetype size)
{
    QByteArray out;
    if (m_done) {
        return out;
    }
    out.reserve(size + 4096);
    out.swap(m_start);
    while (out.size() < size) {
        if (!m_q.next()) {
            checkRead(m_q);
            if (m_options.totals) {
                const QVariantList row = m_totals.row(QStringLiteral("合計"));
                csvRow(out, m_columns, m_rateColumn, m_lineEnd, [&](int c) { return row[c]; });
            }
            m_done = true;
            break;
        }
        ++m_rows;
        if (m_options.totals) {
            QVariantList row;
            row.reserve(m_columns);
            for (int c = 0; c < m_columns; ++c) {
                row << m_q.value(c);
            }
            m_totals.add(row);
            csvRow(out, m_columns, m_rateColumn, m_lineEnd, [&](int c) { return row[c]; });
            continue;
        }
        // The common case, without totals: no row list.
        csvRow(out, m_columns, m_rateColumn, m_lineEnd, [&](int c) { return m_q.value(c); });
    }
    return out;
}

qint64 streamView(QSqlQuery& q, UsageView view, const QStringList& header,
                  const StreamOptions& options, std::FILE* out)
{
    if (!options.text) {
        ViewCsv csv(q, view, header, options);
        for (QByteArray piece = csv.next(); !piece.isEmpty(); piece = csv.next()) {
            std::fwrite(piece.constData(), 1, size_t(piece.size()), out);
        }
        return csv.rows();
    }
    Buffer b(out);
    if (options.bom) {
        b.append(kUtf8Bom, sizeof kUtf8Bom - 1);
    }
    const int rateColumn = viewColumns(view).rate;
    ViewTotals totals(view);
    const QString totalsLabel = QStringLiteral("合計");
    const auto rowOf = [&] {
        QVariantList row;
        row.reserve(header.size());
        for (int c = 0; c < header.size(); ++c) {
            row << q.value(c);
        }
        return row;
    };

    if (view != UsageView::Jobs) {
        // A summing view has a row per key: read them all for the widths.
        QList<QStringList> rows;
        while (q.next()) {
            const QVariantList row = rowOf();
            totals.add(row);
            rows << cellsOf(row, rateColumn);
        }
        checkRead(q);
        const qint64 count = rows.size();
        if (options.totals) {
            rows << cellsOf(totals.row(totalsLabel), rateColumn);
        }
        b.append(alignedText(header, rows));
        return count;
    }

    // The job list has fixed widths: written as it is read.
    QList<qsizetype> widths;
    for (int w : kJobTextWidths) {
        widths << w;
    }
    b.append(textLine(header, widths, true));
    qint64 count = 0;
    while (q.next()) {
        ++count;
        const QVariantList row = rowOf();
        if (options.totals) {
            totals.add(row);
        }
        b.append(textLine(cellsOf(row, rateColumn), widths, false));
    }
    checkRead(q);
    if (options.totals) {
        b.append(textLine(cellsOf(totals.row(totalsLabel), rateColumn), widths, false));
    }
    return count;
}

} // namespace qmk
