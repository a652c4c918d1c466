#include "shared/usage/JobListStream.h"

#include "shared/usage/Csv.h"
#include "shared/usage/PaperSavings.h"

#include <array>
#include <charconv>

namespace qmk {

JobListStream::JobListStream(JobListQuery query, const QStringList& header,
                             const StreamOptions& options, int pageRows)
    : m_reader(std::move(query)), m_options(options), m_pageRows(std::max(1, pageRows)),
      m_lineEnd(options.crlf ? "\r\n" : "\n"),
      m_columns(int(std::min<qsizetype>(header.size(), reportColumns(UsageView::Jobs)))),
      m_totals(UsageView::Jobs)
{
    for (const int w : kJobTextWidths) {
        m_widths << w;
    }
    if (options.bom) {
        m_start = kUtf8Bom;
    }
    m_start += options.text ? textLine(header, m_widths, true)
                            : csvLine(header, QString::fromLatin1(m_lineEnd)).toUtf8();
}

QByteArray JobListStream::next(const QSqlDatabase& db)
{
    if (m_done) {
        return {};
    }
    QByteArray out = m_start;
    out.reserve(out.size() + qsizetype(m_pageRows) * 80);
    // The page's sums join the totals once the page is read: a failed page may be read again.
    ViewTotals page(UsageView::Jobs);
    m_reader.readPage(db, m_pageRows, [&](const RawQuery& record) {
        page.add(record.integer(3), record.integer(4), record.integer(5),
                 record.isNull(kJobColorColumn)
                     ? std::nullopt
                     : std::optional<qint64>(record.integer(kJobColorColumn)));
        if (m_options.text) {
            addText(out, record);
        } else {
            addCsv(out, record);
        }
    });
    m_totals.add(page);
    m_start.clear();
    if (m_reader.atEnd()) {
        if (m_options.totals) {
            out += totalsLine();
        }
        m_done = true;
    }
    return out;
}

namespace {

// The sheets saved by a record, and their parts (reportRow's last three columns).
std::array<qint64, 3> savingsOf(const RawQuery& record)
{
    const SavingSplit s = savingSplit(record.integer(3), record.integer(4), record.integer(5));
    return {s.saved, s.byPagesPerSide, s.byTwoSided};
}

} // namespace

void JobListStream::addCsv(QByteArray& out, const RawQuery& record) const
{
    for (int c = 0; c < std::min(m_columns, kJobColumns); ++c) {
        if (c > 0) {
            out.append(',');
        }
        if (record.isNull(c)) {
            continue;
        }
        if (c == kJobRateColumn) {
            appendOneDecimal(out, record.real(c));
        } else {
            appendCsvField(out, record.text(c));
        }
    }
    if (m_columns > kJobColumns) {
        const std::array<qint64, 3> saved = savingsOf(record);
        for (int c = kJobColumns; c < m_columns; ++c) {
            char digits[24];
            const auto r =
                std::to_chars(digits, digits + sizeof digits, saved[std::size_t(c - kJobColumns)]);
            out.append(',');
            out.append(digits, r.ptr - digits);
        }
    }
    out.append(m_lineEnd);
}

void JobListStream::addText(QByteArray& out, const RawQuery& record) const
{
    QStringList cells;
    for (int c = 0; c < std::min(m_columns, kJobColumns); ++c) {
        cells << (c == kJobRateColumn && !record.isNull(c) ? QString::number(record.real(c), 'f', 1)
                                                           : QString::fromUtf8(record.text(c)));
    }
    if (m_columns > kJobColumns) {
        const std::array<qint64, 3> saved = savingsOf(record);
        for (int c = kJobColumns; c < m_columns; ++c) {
            cells << QString::number(saved[std::size_t(c - kJobColumns)]);
        }
    }
    out += textLine(cells, m_widths, false);
}

QByteArray JobListStream::totalsLine() const
{
    const QVariantList row =
        reportRow(m_totals.row(totalsLabel()), UsageView::Jobs).mid(0, m_columns);
    if (m_options.text) {
        return textLine(textCells(row, kJobRateColumn), m_widths, false);
    }
    QByteArray out;
    appendCsvRow(out, row, kJobRateColumn, m_lineEnd);
    return out;
}

} // namespace qmk
