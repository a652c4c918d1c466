#pragma once
// A report of several captioned tables (a section's monthly report, the administrators' summary)
// as the mails carry it: PDF, A4 landscape, the title on the first page, each table under its
// caption with its header repeated on every page it runs onto and its totals row on a grey band;
// and CSV for spreadsheet programs (UTF-8 with a byte-order mark, CR LF), the title, then each
// table under its caption with a blank line between.

#include "shared/cost/SectionReport.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace qmk {

struct TableDocument {
    QString title;
    QString subtitle;
    QList<ReportTable> tables;
};

// The PDF, its text searchable (PdfText.h); empty when it cannot be drawn.
QByteArray tableDocumentPdf(const TableDocument& document);
QByteArray tableDocumentCsv(const TableDocument& document);

} // namespace qmk
