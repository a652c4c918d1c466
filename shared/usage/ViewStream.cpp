#include "shared/usage/ViewStream.h"

#include "shared/usage/Csv.h"
#include "shared/usage/PaperSavings.h"
#include "shared/usage/ViewTotals.h"

#include <charconv>

namespace qmk {

namespace {

// A CSV field: integers as they are, the saving rate with one decimal, text as UTF-8, quoted
// where it must be; an absent value empty.
void appendValue(QByteArray& b, const QVariant& v, bool isRate)
{
    if (v.isNull()) {
        return;
    }
    if (isRate) {
        appendOneDecimal(b, v.toDouble());
        return;
    }
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int: {
        char digits[32];
        const auto r = std::to_chars(digits, digits + sizeof digits, v.toLongLong());
        b.append(digits, r.ptr - digits);
        return;
    }
    default:
        appendCsvField(b, v.toString().toUtf8());
    }
}

} // namespace

QString totalsLabel()
{
    return QStringLiteral("合計");
}

int reportColumns(UsageView view)
{
    return viewColumns(view).count + 3;
}

QVariantList reportRow(QVariantList viewRow, UsageView view)
{
    const ViewColumns c = viewColumns(view);
    viewRow.resize(c.count);
    const SavingSplit split =
        savingSplit(viewRow.value(c.pages).toLongLong(), viewRow.value(c.sides).toLongLong(),
                    viewRow.value(c.sheets).toLongLong());
    viewRow << split.saved << split.byPagesPerSide << split.byTwoSided;
    return viewRow;
}

void appendCsvRow(QByteArray& out, const QVariantList& row, int rateColumn,
                  const QByteArray& lineEnd)
{
    for (qsizetype c = 0; c < row.size(); ++c) {
        if (c > 0) {
            out.append(',');
        }
        appendValue(out, row[c], c == rateColumn);
    }
    out.append(lineEnd);
}

QStringList textCells(const QVariantList& row, int rateColumn)
{
    QStringList cells;
    for (qsizetype i = 0; i < row.size(); ++i) {
        const QVariant& v = row[i];
        cells << (v.isNull()        ? QString()
                  : i == rateColumn ? QString::number(v.toDouble(), 'f', 1)
                                    : v.toString());
    }
    return cells;
}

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

QByteArray viewOutput(const ViewRows& rows, UsageView view, const QStringList& header,
                      const StreamOptions& options, const QVariantList& totalsTail)
{
    QByteArray out = options.bom ? QByteArray(kUtf8Bom) : QByteArray();
    const int rateColumn = viewColumns(view).rate;
    // The view's columns as the header names them, then the cells the caller added after them.
    const qsizetype viewCount = viewColumns(view).count;
    const qsizetype columns =
        std::min<qsizetype>(header.size() - totalsTail.size(), reportColumns(view));
    const auto written = [&](const QVariantList& row) {
        return reportRow(row.mid(0, viewCount), view).mid(0, columns) + row.mid(viewCount);
    };
    ViewTotals totals(view);
    for (const QVariantList& row : rows) {
        totals.add(row.mid(0, viewCount));
    }
    const QVariantList totalsRow = written(totals.row(totalsLabel())) + totalsTail;
    if (options.text) {
        QList<QStringList> cells;
        for (const QVariantList& row : rows) {
            cells << textCells(written(row), rateColumn);
        }
        if (options.totals) {
            cells << textCells(totalsRow, rateColumn);
        }
        return out + alignedText(header, cells);
    }
    const QByteArray lineEnd = options.crlf ? "\r\n" : "\n";
    out += csvLine(header, QString::fromLatin1(lineEnd)).toUtf8();
    for (const QVariantList& row : rows) {
        appendCsvRow(out, written(row), rateColumn, lineEnd);
    }
    if (options.totals) {
        appendCsvRow(out, totalsRow, rateColumn, lineEnd);
    }
    return out;
}

} // namespace qmk
