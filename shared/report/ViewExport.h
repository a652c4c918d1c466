#pragma once
// A usage view written to a file as its grid shows it: CSV (UTF-8 with a byte-order mark, so that
// spreadsheet programs on a Japanese desktop read it as UTF-8) or PDF (A4 pages of a screenful of
// rows under the title and period). The rows are added one at a time, so a long job list never
// sits in memory; the totals row comes last. The file appears only once finished: a failed or
// cancelled export leaves nothing behind.

#include "shared/report/ReportExport.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace qmk {

struct ViewExportHeading {
    QString title;  // the view's name
    QString period; // the period, as shown in the PDF's heading
    QString filter; // the filter of the rows; empty when none
    QStringList columns;
    QList<bool> numeric; // right-aligned columns
    QList<int> widths;   // relative widths of the PDF's columns
};

class ViewExport {
public:
    // format: Csv or Pdf.
    ViewExport(ReportFormat format, ViewExportHeading heading);
    ~ViewExport();
    ViewExport(const ViewExport&) = delete;
    ViewExport& operator=(const ViewExport&) = delete;

    // Whether counts are written with thousands separators (in the PDF, not in the CSV).
    bool grouped() const;
    // Starts the file; false with the reason when it cannot be written.
    bool open(const QString& path, QString* error);
    void addRow(const QStringList& cells);
    // Writes the totals row and puts the file in place; false with the reason when that fails.
    bool finish(const QStringList& totals, QString* error);
    // Drops what was written.
    void cancel();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// "yyyy/MM/dd – yyyy/MM/dd": the first and the last day of a period that ends before end.
QString periodText(const QDateTime& start, const QDateTime& end);

} // namespace qmk
