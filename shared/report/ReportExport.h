#pragma once
// The report's exports: its title and the table's 14 rows as comma-separated text, plain text
// or HTML, and the printed page as PDF.

#include "shared/report/TqrForm.h"

namespace qmk {

enum class ReportFormat { Csv, Text, Html, Pdf };

// A title line (year, kind of table, section or printer), then one line per row of the table's
// three columns; fields quoted where they hold a comma, a quote or a line break.
QString reportCsv(const ReportContent& content);
// The title line, then the rows with the values right-aligned under their titles.
QString reportText(const ReportContent& content);
// A page with the title as headings and the rows as a table.
QString reportHtml(const ReportContent& content);

// Writes the report to a file in the format (UTF-8 for the texts; the page as "印刷" prints it
// for PDF). False with the reason in *error when the file cannot be written.
bool writeReport(const ReportContent& content, ReportFormat format, const QString& path,
                 QString* error = nullptr);

} // namespace qmk
