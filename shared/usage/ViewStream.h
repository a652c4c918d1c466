#pragma once
// A usage view written as it is read, for qmkreport: CSV (UTF-8, a header line) or text aligned
// by display width, optionally with a byte-order mark and a totals row last. Memory stays flat
// whatever the row count: rows go to a buffered output as they come, except in text mode for the
// summing views, whose few rows are read first to learn the column widths. The job list in text
// mode has fixed widths (kJobTextWidths): a longer value pushes the rest of its line right.

#include "shared/usage/UsageViews.h"
#include "shared/usage/ViewTotals.h"

#include <QByteArray>
#include <QSqlQuery>
#include <QStringList>
#include <cstdio>

namespace qmk {

struct StreamOptions {
    bool text = false;
    bool bom = false;
    bool totals = false;
    bool crlf = false; // CSV lines end in CR LF (else LF)
};

// The display width of the job list's columns in text mode.
inline constexpr int kJobTextWidths[] = {12, 16, 15, 6, 6, 6, 5, 23};

// The columns a terminal gives the text: East Asian wide and full-width characters count two.
qsizetype displayWidth(const QString& text);

// The header and rows as text lines (UTF-8): each column as wide as its widest cell, the first
// left-aligned and the others right-aligned, two blanks between, no blanks at a line's end.
QByteArray alignedText(const QStringList& header, const QList<QStringList>& rows);

// The CSV of q, an executed query of view, piece by piece as it is read: the byte-order mark and
// the header line (when given) first, then the rows, then the totals row "合計" (when asked).
// next() reads rows until a piece of about `size` bytes is ready, and gives an empty piece once
// everything has been given. Throws std::runtime_error when reading stops on an error.
class ViewCsv {
public:
    ViewCsv(QSqlQuery& q, UsageView view, const QStringList& header, const StreamOptions& options);
    ViewCsv(const ViewCsv&) = delete;
    ViewCsv& operator=(const ViewCsv&) = delete;

    QByteArray next(qsizetype size = 1 << 16);
    qint64 rows() const { return m_rows; }

private:
    QSqlQuery& m_q;
    StreamOptions m_options;
    int m_columns;
    int m_rateColumn;
    QByteArray m_lineEnd;
    QByteArray m_start; // the mark and header line, not yet given
    ViewTotals m_totals;
    qint64 m_rows = 0;
    bool m_done = false;
};

// Writes the header and every row of q, an executed query of view, to out; the totals row is
// labelled "合計". Returns the number of rows written (the totals row not counted). Throws
// std::runtime_error when reading stops on an error; write errors show in ferror(out).
qint64 streamView(QSqlQuery& q, UsageView view, const QStringList& header,
                  const StreamOptions& options, std::FILE* out);

} // namespace qmk
