// The console's File menu printing, driven offscreen against a real collection server: the
// items follow the tab shown, the report reads the live controls when it prints, a cancelled
// print dialog prints nothing, the printer setup is kept, and the preview exports.

#include "ConsoleTestSupport.h"
#include "ReportPdf.h"
#include "RetrieverHarness.h"
#include "shared/report/ReportExport.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qmk;
using namespace qmk::console;
using namespace qmk::console::pdf;
using qmk::test::control;

namespace {

struct ReportWindow : ::testing::Test {
    qmk::test::TempEnv env;
    qmk::test::RetrieverProcess server{env};
    FixedClock clock{QDateTime(QDate(2026, 5, 1), QTime(9, 30, 15))};
    QTemporaryDir dir;
    // Null until SetUp, because the window may only be built once the server has started.
    std::unique_ptr<TMainForm> form;
    // The dialogs the handlers ran, by object name, in order.
    QStringList dialogs;

    void SetUp() override
    {
        // A fatal failure here leaves form null; gtest then skips the test body, so the tests use
        // form unchecked.
        ASSERT_TRUE(server.start());
        form = std::make_unique<TMainForm>();
        form->show();
    }

    // Only builds a path in the temporary folder; nothing is created, so a test can check
    // afterwards whether printing made the file.
    QString file(const char* name) const { return dir.filePath(QLatin1String(name)); }

    // A calculation's result in the grid of the tab shown, as the calculation leaves it.
    void calculate(const ReportContent& c)
    {
        const bool bySection =
            control<QTabWidget>(*form, "PageControl1")->currentIndex() == TMainForm::TabSectionCalc;
        FiscalGrid* grid =
            bySection
                ? control<FiscalGrid>(form->fiscalTab(TMainForm::TabSectionCalc), "sgSectionCalc")
                : control<FiscalGrid>(form->fiscalTab(TMainForm::TabPrintCalc), "sgPrinterCalc");
        for (int col = 0; col < 3; ++col) {
            for (int row = 0; row < TqrForm::kRows; ++row) {
                grid->setCellText(col, row, c.cells[col][row]);
            }
        }
    }

    // Print dialogs are pointed at a PDF file and answered.
    void answerDialogs(int answer, const QString& pdf)
    {
        // The runner is kept by the form and called after this method has returned, so answer and
        // pdf are captured by copy. A later call replaces the runner but leaves dialogs as it is,
        // so names add up over a whole test.
        form->setReportDialogRunner([=, this](QDialog* d) {
            dialogs << d->objectName();
            if (auto* print = qobject_cast<QPrintDialog*>(d)) {
                // The printer is redirected even when the answer will be Rejected: a print made
                // despite the cancel would then show up as a file at that path.
                print->printer()->setOutputFormat(QPrinter::PdfFormat);
                print->printer()->setOutputFileName(pdf);
            }
            return answer;
        });
    }

    void selectTab(int tab)
    {
        clickTab(*form, tab);
        ASSERT_EQ(control<QTabWidget>(*form, "PageControl1")->currentIndex(), tab);
    }
};

TEST_F(ReportWindow, PrintingItemsAreEnabledOnlyOnTheAggregationTabs)
{
    for (int tab = 0; tab < TMainForm::TabCount; ++tab) {
        selectTab(tab);
        // Every tab is visited in turn, so the items must switch off again after an aggregation
        // tab as well as on.
        const bool aggregation = tab == TMainForm::TabSectionCalc || tab == TMainForm::TabPrintCalc;
        for (const QAction* item :
             {form->findChild<QAction*>(QStringLiteral("FilePrintItem")),
              form->findChild<QAction*>(QStringLiteral("FilePreviewItem")),
              form->findChild<QAction*>(QStringLiteral("FilePrintSetupItem"))}) {
            EXPECT_EQ(item->isEnabled(), aggregation) << tab << item->objectName().toStdString();
        }
    }
}

TEST_F(ReportWindow, PrintReadsTheLiveControlsAndACancelledDialogPrintsNothing)
{
    selectTab(TMainForm::TabSectionCalc);
    control<QComboBox>(form->fiscalTab(TMainForm::TabSectionCalc), "ComboBox1")
        ->addItems({QStringLiteral("本社"), QStringLiteral("本社営業部")});
    control<QComboBox>(form->fiscalTab(TMainForm::TabSectionCalc), "ComboBox1")->setCurrentIndex(1);
    control<UpDown>(form->fiscalTab(TMainForm::TabSectionCalc), "udSecYear")->setPosition(2009);
    form->fiscalTab(TMainForm::TabSectionCalc).udYearClick();
    calculate(sampleContent());

    const QString cancelled = file("cancelled.pdf");
    answerDialogs(QDialog::Rejected, cancelled);
    form->findChild<QAction*>(QStringLiteral("FilePrintItem"))->trigger();
    EXPECT_EQ(dialogs, QStringList{QStringLiteral("PrintDialog")});
    EXPECT_FALSE(QFile::exists(cancelled));

    // A newer choice after the calculation: the title shows it, the table the last calculation.
    control<QComboBox>(form->fiscalTab(TMainForm::TabSectionCalc), "ComboBox1")->setCurrentIndex(0);
    control<UpDown>(form->fiscalTab(TMainForm::TabSectionCalc), "udSecYear")->setPosition(2010);
    form->fiscalTab(TMainForm::TabSectionCalc).udYearClick();
    const QString printed = file("printed.pdf");
    answerDialogs(QDialog::Accepted, printed);
    form->findChild<QAction*>(QStringLiteral("FilePrintItem"))->trigger();
    const PdfPage page = readPdf(printed);
    expectPlaces(page, {
                           yearLabel("2010年度"),
                           sectionLabel("部署別集計"),
                           kindLabel("部署名：本社"),
                           columnTitle("今年度枚数", 1),
                           cell("4月", 0, 1),
                           cell("1001", 1, 1),
                           cell("12078", 1, 13),
                       });

    // The printer table's tab prints its own controls.
    selectTab(TMainForm::TabPrintCalc);
    control<QComboBox>(form->fiscalTab(TMainForm::TabPrintCalc), "ComboBox2")
        ->addItem(QStringLiteral("カラー複合機"));
    control<UpDown>(form->fiscalTab(TMainForm::TabPrintCalc), "udPrnYear")->setPosition(2011);
    form->fiscalTab(TMainForm::TabPrintCalc).udYearClick();
    ReportContent printerTable = sampleContent();
    printerTable.cells[1][1] = QStringLiteral(" 77 ");
    calculate(printerTable);
    const QString byPrinter = file("printer.pdf");
    answerDialogs(QDialog::Accepted, byPrinter);
    form->findChild<QAction*>(QStringLiteral("FilePrintItem"))->trigger();
    expectPlaces(readPdf(byPrinter), {
                                         yearLabel("2011年度"),
                                         sectionLabel("プリンタ別集計"),
                                         kindLabel("プリンタ名：カラー複合機"),
                                         cell("77", 1, 1),
                                     });
}

TEST_F(ReportWindow, NothingCalculatedPrintsTheGridAsLaidOutWithEmptyValues)
{
    selectTab(TMainForm::TabSectionCalc);
    const QString printed = file("empty.pdf");
    answerDialogs(QDialog::Accepted, printed);
    form->findChild<QAction*>(QStringLiteral("FilePrintItem"))->trigger();

    // The title block, the grid's titles and month labels, and the date: no value at all.
    const ReportContent shown = form->reportContent();
    QStringList expected{TqrForm::QRLYearPrint(shown), TqrForm::QRLSectionNamePrint(shown)};
    if (!shown.choice.contains(u' ')) {
        expected << TqrForm::QRLKindPrint(shown);
    }
    for (int row = 0; row < TqrForm::kRows; ++row) {
        for (int col = 0; col < 3; ++col) {
            if (const QString cell = shown.cells[col][row].trimmed(); !cell.isEmpty()) {
                EXPECT_TRUE(col == 0 || row == 0) << "a value before any calculation";
                expected << cell;
            }
        }
    }
    // The grid laid out on showing the tab: titles, months from April, totals.
    for (const char* label : {"今年度枚数", "前年度枚数", "4月", "3月", "累計"}) {
        EXPECT_TRUE(expected.contains(QString::fromUtf8(label))) << label;
    }
    expected << QStringLiteral("2026/05/01") << QStringLiteral("09:30:15");
    QStringList texts = readPdf(printed).texts();
    texts.sort();
    expected.sort();
    EXPECT_EQ(texts, expected);
}

TEST_F(ReportWindow, PrinterSetupIsKeptForLaterPrints)
{
    selectTab(TMainForm::TabPrintCalc);
    const QString chosen = file("chosen.pdf");
    QString okText;
    // Locals are captured by reference, so this runner must not be called after the test body
    // ends.
    form->setReportDialogRunner([&](QDialog* d) {
        dialogs << d->objectName();
        auto* print = qobject_cast<QPrintDialog*>(d);
        // Only the setup dialog touches the printer. The later print dialog is accepted unchanged,
        // so a file at the chosen path can come only from settings kept between the two.
        if (print != nullptr && d->objectName() == QStringLiteral("PrintSetupDialog")) {
            if (auto* buttons = d->findChild<QDialogButtonBox*>()) {
                okText = buttons->button(QDialogButtonBox::Ok)->text();
            }
            print->printer()->setOutputFormat(QPrinter::PdfFormat);
            print->printer()->setOutputFileName(chosen);
        }
        return int(QDialog::Accepted);
    });
    form->findChild<QAction*>(QStringLiteral("FilePrintSetupItem"))->trigger();
    // The setup was accepted with a file name set, so a print started by it would have left this
    // file.
    EXPECT_FALSE(QFile::exists(chosen)) << "the setup prints nothing";
    EXPECT_EQ(okText, QStringLiteral("OK"));

    // The print dialog starts from the kept choices.
    form->findChild<QAction*>(QStringLiteral("FilePrintItem"))->trigger();
    EXPECT_EQ(dialogs,
              (QStringList{QStringLiteral("PrintSetupDialog"), QStringLiteral("PrintDialog")}));
    ASSERT_TRUE(QFile::exists(chosen));
    EXPECT_EQ(readPdf(chosen).find(QStringLiteral("プリンタ別集計")).size(), 1);
    // The choices made in the setup must not cost the report its landscape page.
    EXPECT_EQ(form->reportPrinter().pageLayout().orientation(), QPageLayout::Landscape);
}

TEST_F(ReportWindow, PreviewShowsThePageAndExportsWhatTheControlsHoldNow)
{
    selectTab(TMainForm::TabSectionCalc);
    control<QComboBox>(form->fiscalTab(TMainForm::TabSectionCalc), "ComboBox1")
        ->addItem(QStringLiteral("本社営業部"));
    control<UpDown>(form->fiscalTab(TMainForm::TabSectionCalc), "udSecYear")->setPosition(2009);
    form->fiscalTab(TMainForm::TabSectionCalc).udYearClick();
    calculate(sampleContent());

    const struct {
        const char* action;
        const char* file;
    } exports[] = {{"ExportCsv", "r.csv"},
                   {"ExportText", "r.txt"},
                   {"ExportHtml", "r.html"},
                   {"ExportPdf", "r.pdf"}};
    int pages = 0;
    form->setReportDialogRunner([&](QDialog* d) {
        dialogs << d->objectName();
        if (auto* chooser = qobject_cast<QFileDialog*>(d)) {
            chooser->selectFile(file(exports[dialogs.size() - 2].file));
            return int(QDialog::Accepted);
        }
        auto* preview = qobject_cast<QPrintPreviewDialog*>(d);
        if (preview == nullptr) {
            return int(QDialog::Rejected);
        }
        preview->show();
        QApplication::processEvents();
        pages = preview->findChild<QPrintPreviewWidget*>()->pageCount();
        for (const auto& e : exports) {
            auto* action = preview->findChild<QAction*>(QLatin1String(e.action));
            EXPECT_NE(action, nullptr) << e.action;
            if (action != nullptr) {
                action->trigger();
            }
        }
        preview->close();
        return int(QDialog::Accepted);
    });
    form->findChild<QAction*>(QStringLiteral("FilePreviewItem"))->trigger();
    EXPECT_EQ(pages, 1);
    ASSERT_EQ(dialogs.size(), 5);
    EXPECT_EQ(dialogs.first(), QStringLiteral("PreviewDialog"));

    const ReportContent content = form->reportContent();
    const auto read = [&](const char* name) {
        QFile f(file(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        return QString::fromUtf8(f.readAll());
    };
    EXPECT_EQ(read("r.csv"), reportCsv(content));
    EXPECT_EQ(read("r.txt"), reportText(content));
    EXPECT_EQ(read("r.html"), reportHtml(content));
    expectPlaces(readPdf(file("r.pdf")), {
                                             yearLabel("2009年度"),
                                             kindLabel("部署名：本社営業部"),
                                             cell("501", 2, 1),
                                         });
}

} // namespace
