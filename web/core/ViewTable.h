#pragma once
// A usage view's rows as the administrators' pages give them: the page's columns (the view's
// counts with the colour pages beside the pages, the paper saved in all and by several pages on a
// side and by two-sided printing apart, the saving rate) and the CSV's (the view's own columns as
// far as the told colour pages, the values as qmkreport writes them, the totals row last); and
// the CSV file offered for download.

#include "shared/usage/UsageViews.h"
#include "web/core/HttpServer.h"
#include "web/core/SortedTable.h"

#include <QList>
#include <QStringList>
#include <QVariantList>

namespace qmk::web {

// The columns the page shows of a view, and a row of the view (or its totals row) in them.
QList<TableColumn> viewPageColumns(qmk::UsageView view);
QVariantList viewPageRow(qmk::UsageView view, const QVariantList& row);

// The header of a view's CSV, the view's columns in the page's words, and its lines: the rows
// and the totals row.
QStringList viewCsvHeader(qmk::UsageView view);
QList<QStringList> viewCsvLines(qmk::UsageView view, const qmk::ViewRows& rows);

// The response with a CSV file to save: its name, and the type and disposition of a download.
HttpResponse csvDownload(const QString& fileName);

// A CSV file as the pages give it: a UTF-8 byte-order mark, the header, the lines, CRLF ends.
HttpResponse csvFile(const QString& fileName, const QStringList& header,
                     const QList<QStringList>& lines);

} // namespace qmk::web
