#pragma once
// The one-page report of a fiscal-year table: a title block with the year, the kind of table and
// the section or printer, and the table's cells below it, laid out in millimetres on an A4
// landscape page. The same drawing prints, previews and writes PDF.

#include <QPageLayout>
#include <QString>

class QPagedPaintDevice;
class QPainter;

namespace qmk {

// What the report prints, read from the main window when it prints.
struct ReportContent {
    QString year;           // the fiscal year's text
    bool bySection = false; // the section table, otherwise the printer table
    QString choice;         // the chosen section's full name or printer's name
    QString cells[7][14];   // cells[col][row] of the grid; columns 3..6 always empty
};

class TqrForm {
public:
    static constexpr int kColumns = 7;
    static constexpr int kRows = 14;

    // A4 landscape with 10 mm margins on every side.
    static QPageLayout pageLayout();

    // The texts each label prints.
    static QString QRLYearPrint(const ReportContent& content);
    static QString QRLSectionNamePrint(const ReportContent& content);
    static QString QRLKindPrint(const ReportContent& content);
    // The detail label of tag column * 100 + row.
    static QString QRLabelPrint(const ReportContent& content, int tag);

    // Draws the report on one page of the device, whose painter origin is the corner of the
    // page's margins (a QPrinter not set to full page, a QPdfWriter). False when the device
    // cannot be painted on (no printer, an unwritable file).
    static bool print(QPagedPaintDevice* device, const ReportContent& content);
    // Draws on a painter already open on such a device.
    static void paint(QPainter& painter, const ReportContent& content);
};

} // namespace qmk
