// The File menu's "エクスポート": the usage view of the tab shown as CSV or PDF.

#include "console/gui/GridPanel.h"
#include "console/gui/SectionTab.h"
#include "console/gui/TMainForm.h"
#include "console/gui/UsageTab.h"
#include "shared/gui/HandlerGuard.h"
#include "shared/gui/MessageBox.h"
#include "shared/report/ViewExport.h"
#include "shared/usage/JobList.h"
#include "shared/usage/ViewTotals.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QProgressDialog>

namespace qmk::console {

namespace {

// The job list's records read under one lock while exporting.
constexpr int kExportPageRows = 2000;

} // namespace

void TMainForm::FileExportClick(ReportFormat format)
{
    // The fiscal tabs have no usage grid, so the dialog is not even opened there.
    if (currentGrid() == nullptr) {
        return;
    }
    const bool csv = format == ReportFormat::Csv;
    QFileDialog chooser(this, QStringLiteral("エクスポート"), QString(),
                        csv ? QStringLiteral("CSV (*.csv)") : QStringLiteral("PDF (*.pdf)"));
    chooser.setObjectName(QStringLiteral("ExportFileDialog"));
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    // Added by QFileDialog when the typed name has no suffix: "jobs" becomes "jobs.csv" for a CSV
    // export.
    chooser.setDefaultSuffix(csv ? QStringLiteral("csv") : QStringLiteral("pdf"));
    if (runReportDialog(&chooser) != QDialog::Accepted || chooser.selectedFiles().isEmpty()) {
        return;
    }
    exportView(format, chooser.selectedFiles().first());
}

// Collects the heading from the grid, then writes the rows and the totals through one ViewExport.
// The job list goes through exportJobs; the other views are written from the rows the model
// already holds.
bool TMainForm::exportView(ReportFormat format, const QString& path)
{
    UsageGrid* grid = currentGrid();
    if (grid == nullptr) {
        return false;
    }
    const int index = PageControl1->currentIndex();
    const UsageModel& model = grid->model();
    const QList<int> columns = grid->shownColumns();
    // A grid exists only on tabs 0 to 5, so an index above TabComputer is a section tab here: 5
    // gives sectionTab's entry 5 - 4 = 1.
    const Period period =
        index <= TabComputer ? usageTab(Tab(index)).period() : sectionTab(Tab(index)).period();
    ViewExportHeading heading;
    heading.title = PageControl1->tabText(index);
    heading.period = periodText(period.start, period.end);
    heading.filter =
        model.view() == UsageView::Jobs ? usageTab(TabRecive).jobFilter() : model.rows().filter();
    // Titles, number flags and widths are filled in step, and each row is later built from the
    // same column list, so position i means the same column throughout.
    for (int c : columns) {
        heading.columns << model.title(c);
        heading.numeric << model.isNumeric(c);
        heading.widths << grid->columnWidth(c);
    }
    ViewExport out(format, heading);
    QString error;
    bool written = out.open(path, &error);
    if (written && model.view() == UsageView::Jobs) {
        written = exportJobs(out, columns, &error);
    } else if (written) {
        for (const QVariantList& row : model.rows().shown()) {
            out.addRow(model.rowTexts(row, columns, out.grouped()));
        }
        written = out.finish(model.rowTexts(model.totalsRow(), columns, out.grouped()), &error);
    }
    // A failure with an empty error stays silent here: exportJobs has already put a stop or a
    // cancel in the status line.
    if (!written && !error.isEmpty()) {
        MessageBox::warning(this, QCoreApplication::applicationName(),
                            QStringLiteral("エクスポートできませんでした。\n%1").arg(error));
    }
    return written;
}

// The job list of the period and filter the grid shows, read again page by page; the lock is
// taken for each page and given back before its rows are written.
bool TMainForm::exportJobs(ViewExport& out, const QList<int>& columns, QString* error)
{
    const UsageTab& jobs = usageTab(TabRecive);
    const UsageModel& model = jobs.gridPanel()->grid().model();
    const PaperConstants constants = model.rows().constants();
    QProgressDialog progress(QStringLiteral("書き出しています..."), QStringLiteral("キャンセル"), 0,
                             0, this);
    progress.setObjectName(QStringLiteral("ExportProgress"));
    progress.setWindowTitle(QStringLiteral("エクスポート"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    ViewTotals totals(UsageView::Jobs);
    JobListReader reader(JobListQuery(jobs.period(), jobs.jobFilter()));
    qint64 written = 0;
    do {
        JobPage page;
        const ConsoleSession::Run run = m_session.run(
            this, [&](const QSqlDatabase& db) { page = reader.nextPage(db, kExportPageRows); });
        if (run != ConsoleSession::Run::Done) {
            out.cancel();
            ShowHint(QStringLiteral("エクスポートを中止しました"));
            return false;
        }
        for (QVariantList& row : page.rows) {
            totals.add(row);
            out.addRow(model.rowTexts(withSavings(std::move(row), UsageView::Jobs, constants),
                                      columns, out.grouped()));
        }
        written += page.rows.size();
        progress.setLabelText(QStringLiteral("%L1件 書き出しました").arg(written));
        QCoreApplication::processEvents();
        if (progress.wasCanceled()) {
            out.cancel();
            ShowHint(QStringLiteral("エクスポートを取り消しました"));
            return false;
        }
    } while (!reader.atEnd());
    const QVariantList totalsRow =
        withSavings(totals.row(QStringLiteral("合計")), UsageView::Jobs, constants);
    return out.finish(model.rowTexts(totalsRow, columns, out.grouped()), error);
}

} // namespace qmk::console
