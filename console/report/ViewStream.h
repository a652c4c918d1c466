#pragma once
// A usage view written as it is read, for qmkreport: CSV (UTF-8, a header line) or text aligned
// by display width, optionally with a byte-order mark and a totals row last. Memory stays flat
// whatever the row count: rows go to a buffered output as they come, except in text mode for the
// summing views, whose few rows are read first to learn the column widths. The job list in text
// mode has fixed widths (kJobTextWidths): a longer value pushes the rest of its line right.

#include "console/core/UsageViews.h"

#include <QSqlQuery>
#include <QStringList>
#include <cstdio>

namespace qmk::console {

struct StreamOptions {
    bool text = false;
    bool bom = false;
    bool totals = false;
};

// The display width of the job list's columns in text mode.
inline constexpr int kJobTextWidths[] = {12, 16, 15, 6, 6, 6, 5, 23};

// The columns a terminal gives the text: East Asian wide and full-width characters count two.
qsizetype displayWidth(const QString& text);

// The header and rows as text lines (UTF-8): each column as wide as its widest cell, the first
// left-aligned and the others right-aligned, two blanks between, no blanks at a line's end.
QByteArray alignedText(const QStringList& header, const QList<QStringList>& rows);

// Writes the header and every row of q, an executed query of view, to out; the totals row is
// labelled "合計". Returns the number of rows written (the totals row not counted). Throws
// std::runtime_error when reading stops on an error; write errors show in ferror(out).
qint64 streamView(QSqlQuery& q, UsageView view, const QStringList& header,
                  const StreamOptions& options, std::FILE* out);

} // namespace qmk::console
