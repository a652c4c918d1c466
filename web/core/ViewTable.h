#pragma once
// A usage view's rows as the administrators' pages give them: the HTML table's cells (escaped,
// counts with thousands separators, the job list's time stamps as the console shows them) and
// the CSV's (the values as qmkreport writes them), each with the totals row last; and the CSV
// file offered for download.

#include "shared/usage/UsageViews.h"
#include "web/core/HttpServer.h"

#include <QList>
#include <QStringList>

namespace qmk::web {

struct ViewTable {
    QList<QStringList> html;
    QList<QStringList> csv;
};

ViewTable viewTable(qmk::UsageView view, const qmk::ViewRows& rows);

// The response with a CSV file to save: its name, and the type and disposition of a download.
HttpResponse csvDownload(const QString& fileName);

// A CSV file as the pages give it: a UTF-8 byte-order mark, the header, the lines, CRLF ends.
HttpResponse csvFile(const QString& fileName, const QStringList& header,
                     const QList<QStringList>& lines);

} // namespace qmk::web
