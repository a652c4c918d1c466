#pragma once
// A usage view as qmkreport and the web view's downloads write it: CSV (UTF-8, a header line) or
// text aligned by display width, optionally with a byte-order mark and a totals row last. A
// summing view has a row per key (a few thousand at most): its rows are read whole, then written.
// The job list, which may hold millions, is written page by page (JobListStream.h); in text mode
// it has fixed widths (kJobTextWidths): a longer value pushes the rest of its line right.

#include "shared/usage/UsageViews.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace qmk {

struct StreamOptions {
    bool text = false;
    bool bom = false;
    bool totals = false;
    bool crlf = false; // CSV lines end in CR LF (else LF)
};

// The label of the totals row.
QString totalsLabel();

// A view's row as it is written: the view's columns (UsageViews.h), then the sheets saved and
// their parts, by several pages on a side and by two-sided printing (PaperSavings.h). A writer
// writes as many of these columns as its header names, so that a header of the first columns
// only gives them alone.
int reportColumns(UsageView view);
QVariantList reportRow(QVariantList viewRow, UsageView view);

// The display width of the job list's columns in text mode.
inline constexpr int kJobTextWidths[] = {12, 16, 15, 6, 6, 6, 5, 23, 6, 8, 6, 6, 6};

// The columns a terminal gives the text: East Asian wide and full-width characters count two.
qsizetype displayWidth(const QString& text);

// The header and rows as text lines (UTF-8): each column as wide as its widest cell, the first
// left-aligned and the others right-aligned, two blanks between, no blanks at a line's end.
QByteArray alignedText(const QStringList& header, const QList<QStringList>& rows);

// One such line of cells in columns of the given widths (the header's cells left-aligned).
QByteArray textLine(const QStringList& cells, const QList<qsizetype>& widths, bool isHeader);

// A row's cells in text mode: the rate with one decimal; empty for an absent value.
QStringList textCells(const QVariantList& row, int rateColumn);

// A row as a CSV line appended to out: integers as they are, the rate with one decimal, text as
// UTF-8, quoted where it must be; an absent value empty.
void appendCsvRow(QByteArray& out, const QVariantList& row, int rateColumn,
                  const QByteArray& lineEnd);

// The rows of a summing view as written: the mark and header line, the rows, the totals row
// (when asked), each in the columns the header names. Rows may carry cells after the view's
// columns (a cost), as many as header names; the totals row then ends with totalsTail. Returns
// the output.
QByteArray viewOutput(const ViewRows& rows, UsageView view, const QStringList& header,
                      const StreamOptions& options, const QVariantList& totalsTail = {});

} // namespace qmk
