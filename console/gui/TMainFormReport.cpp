// The File menu's printing: the report of the aggregation tab shown, printed, previewed (with
// its exports) or given a printer setup that later prints and previews keep.

#include "console/gui/FiscalTab.h"
#include "console/gui/TMainForm.h"
#include "shared/gui/HandlerGuard.h"
#include "shared/report/PdfText.h"
#include "shared/report/ReportExport.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>

namespace qmk::console {

namespace {

struct ExportAction {
    const char* name;
    const char16_t* text;
    const char16_t* filter;
    const char* suffix;
    ReportFormat format;
};

// The menu actions keep references to these entries, so the table must outlive every preview; at
// namespace scope it does.
const ExportAction kExports[] = {
    {"ExportPdf", u"PDFで保存...", u"PDF (*.pdf)", "pdf", ReportFormat::Pdf},
    {"ExportCsv", u"CSV形式で保存...", u"CSV (*.csv)", "csv", ReportFormat::Csv},
    {"ExportText", u"テキスト形式で保存...", u"テキスト (*.txt)", "txt", ReportFormat::Text},
    {"ExportHtml", u"HTML形式で保存...", u"HTML (*.html *.htm)", "html", ReportFormat::Html},
};

// Prints the report; printed to a PDF file, the file's text layer is fixed so that it searches
// as it reads.
bool printReport(QPrinter* printer, const ReportContent& content)
{
    if (!TqrForm::print(printer, content)) {
        return false;
    }
    if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty()) {
        QFile file(printer->outputFileName());
        return file.open(QIODevice::ReadWrite) && fixTextLayer(file);
    }
    return true;
}

} // namespace

// TabSectionCalc gives the sections' report and any other index the printers', so the result fits
// the page only while an aggregation tab is shown.
ReportContent TMainForm::reportContent() const
{
    return fiscalTab(PageControl1->currentIndex() == TabSectionCalc ? TabSectionCalc : TabPrintCalc)
        .reportContent();
}

void TMainForm::setReportDialogRunner(std::function<int(QDialog*)> runner)
{
    m_execReportDialog = std::move(runner);
}

// Made on first use and then reused by print, preview and setup. The defaults are set only at
// creation; setting them on each call would wipe out what the user chose in an earlier dialog.
QPrinter& TMainForm::reportPrinter()
{
    if (!m_reportPrinter) {
        m_reportPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
        m_reportPrinter->setPageLayout(TqrForm::pageLayout());
        m_reportPrinter->setDocName(QStringLiteral("qmkConsole"));
        m_reportPrinter->setCopyCount(1);
        m_reportPrinter->setDuplex(QPrinter::DuplexNone);
    }
    return *m_reportPrinter;
}

// Every report and export dialog must go through here, or a test's runner would not reach it. An
// empty runner means the normal exec().
int TMainForm::runReportDialog(QDialog* dialog)
{
    return m_execReportDialog ? m_execReportDialog(dialog) : dialog->exec();
}

void TMainForm::FilePrint()
{
    runHandler(this, [&] {
        QPrintDialog dialog(&reportPrinter(), this);
        dialog.setObjectName(QStringLiteral("PrintDialog"));
        dialog.setMinMax(1, 1); // the report is one page
        if (runReportDialog(&dialog) != QDialog::Accepted) {
            return;
        }
        if (!printReport(&reportPrinter(), reportContent())) {
            MessageBox::warning(this, QCoreApplication::applicationName(),
                                QStringLiteral("印刷できませんでした。"));
        }
    });
}

void TMainForm::FilePreviewItemClick()
{
    runHandler(this, [&] {
        QPrintPreviewDialog dialog(&reportPrinter(), this);
        dialog.setObjectName(QStringLiteral("PreviewDialog"));
        dialog.setWindowTitle(QStringLiteral("プレビュー"));
        connect(&dialog, &QPrintPreviewDialog::paintRequested, this,
                [this](QPrinter* printer) { printReport(printer, reportContent()); });
        addExportActions(&dialog);
        runReportDialog(&dialog);
    });
}

void TMainForm::FilePrintSetup()
{
    runHandler(this, [&] {
        // The printer dialog without printing: accepted, its choices stay with the printer.
        QPrintDialog dialog(&reportPrinter(), this);
        dialog.setObjectName(QStringLiteral("PrintSetupDialog"));
        dialog.setWindowTitle(QStringLiteral("プリンタの設定"));
        // The button box is internal to Qt's dialog and may be absent, as with a native dialog;
        // then the caption simply stays as it is.
        if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
            if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok)) {
                ok->setText(QStringLiteral("OK"));
            }
        }
        // The result is not needed: on acceptance the dialog has already written the choices into
        // the shared printer, and on cancel there is nothing to do.
        runReportDialog(&dialog);
    });
}

// The preview's toolbar gains a drop-down of the exports; each asks for a file and writes the
// report as the controls read at that moment.
void TMainForm::addExportActions(QDialog* preview)
{
    auto* toolbar = preview->findChild<QToolBar*>();
    // A preview without a tool bar still works, just without the export menu.
    if (toolbar == nullptr) {
        return;
    }
    // Owned by the preview, since QToolButton::setMenu does not take ownership; the menu goes when
    // the dialog does.
    auto* menu = new QMenu(preview);
    menu->setObjectName(QStringLiteral("ExportMenu"));
    for (const ExportAction& e : kExports) {
        QAction* action = menu->addAction(QString::fromUtf16(e.text));
        action->setObjectName(QLatin1String(e.name));
        connect(action, &QAction::triggered, preview, [this, preview, &e] {
            // chopped(3) removes the three dots of the menu text for the title: "PDFで保存..."
            // becomes "PDFで保存".
            QFileDialog chooser(preview, QString::fromUtf16(e.text).chopped(3), QString(),
                                QString::fromUtf16(e.filter));
            chooser.setObjectName(QStringLiteral("ExportFileDialog"));
            chooser.setAcceptMode(QFileDialog::AcceptSave);
            chooser.setDefaultSuffix(QLatin1String(e.suffix));
            // A replaced runner may accept without a file being chosen, so the list is checked
            // before first() is used.
            if (runReportDialog(&chooser) != QDialog::Accepted ||
                chooser.selectedFiles().isEmpty()) {
                return;
            }
            QString error;
            if (!writeReport(reportContent(), e.format, chooser.selectedFiles().first(), &error)) {
                MessageBox::warning(preview, QCoreApplication::applicationName(), error);
            }
        });
    }
    auto* button = new QToolButton(toolbar);
    button->setObjectName(QStringLiteral("ExportButton"));
    button->setText(QStringLiteral("エクスポート"));
    button->setToolTip(QStringLiteral("PDF、CSV、テキスト、HTMLで保存します"));
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // A click opens the menu at once; the button has no action of its own.
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMenu(menu);
    toolbar->addSeparator();
    toolbar->addWidget(button);
}

} // namespace qmk::console
