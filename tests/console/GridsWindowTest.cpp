// The usage grids in the real window over a fixture database, driven offscreen against a real
// collection server: sorting by a title's click, the filter box, the totals row and the row count,
// requests made while a view loads, the savings switch kept between runs, copying rows, the
// exports read back, and the cost column of the summing views against the read side's costs.

#include "ConsoleFixture.h"
#include "ConsoleTestSupport.h"
#include "MainteFixture.h"
#include "ReportPdf.h"
#include "shared/Settings.h"
#include "shared/cost/Costs.h"
#include "shared/cost/Money.h"
#include "shared/report/ReportExport.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace qmk;
using namespace qmk::console;
using namespace Qt::StringLiterals;
using qmk::test::control;

namespace {

struct GridsFixture : MainteFixture {
    QTemporaryDir dir;

    explicit GridsFixture(Engine engine = Engine::SQLite) : MainteFixture(engine)
    {
        const QStringList users{u"alice"_s, u"Bob"_s, u"carol"_s, u"d%n"_s};
        for (int i = 0; i < users.size(); ++i) {
            data.addUser(i + 1, users[i]);
        }
        data.addPrinter(1, u"P1"_s, 0, 0, u"P1"_s);
        // Pages 1500, 20, 300, 4 (sheets half, sides all): text order differs from number order.
        const int pages[] = {1500, 20, 300, 4};
        for (int i = 0; i < 4; ++i) {
            data.addRecord(i + 1, 1, u"pc%1"_s.arg(i), pages[i], pages[i], pages[i] / 2,
                           u"2026-01-10T09:00:00.000"_s);
        }
    }

    UsageGrid* grid(TMainForm::Tab tab) const { return usageGrid(*form, tab); }

    // Reads display text in the model's own row order, so sorting and filtering both show in the
    // result. Totals sit in a separate table and do not appear here.
    static QStringList column(UsageGrid* grid, int c)
    {
        QStringList out;
        for (int r = 0; r < grid->model().rowCount(); ++r) {
            out << grid->model().index(r, c).data().toString();
        }
        return out;
    }

    static void clickTitle(UsageGrid* grid, int section)
    {
        QHeaderView* header = grid->horizontalHeader();
        // sectionViewportPosition allows for horizontal scrolling, and five pixels in keeps clear
        // of the section's edge, where a header takes a press as the start of a resize.
        const QPointF at(header->sectionViewportPosition(section) + 5, header->height() / 2);
        const QPointF global = header->viewport()->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        // A header reports a click only when press and release fall in the same section, so both
        // are sent, to the viewport that receives a scroll area's mouse input. sendEvent delivers
        // before it returns.
        QApplication::sendEvent(header->viewport(), &press);
        QApplication::sendEvent(header->viewport(), &release);
    }

    QString totalsText(TMainForm::Tab tab, int c)
    {
        // The totals row beside the grid, in its panel.
        QTableView* totals = control<QTableView>(grid(tab)->parentWidget(), "grdTotals");
        return totals->model()->index(0, c).data().toString();
    }

    QString rowCount() const { return form->findChild<QLabel*>(u"lblRowCount"_s)->text(); }

    // Checks and strips the three-byte UTF-8 mark, then splits at CRLF. Two lines that both end in
    // CRLF split into three pieces, the last one empty; taking that piece off leaves one entry per
    // line and checks the final line break.
    QStringList csvLines(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
        QStringList lines = QString::fromUtf8(bytes.mid(3)).split(u"\r\n"_s);
        EXPECT_EQ(lines.takeLast(), QString()); // the last line ends too
        return lines;
    }
};

TEST(Grids, TitlesSortFilterNarrowsTotalsAndCountFollow)
{
    GridsFixture f;
    f.form->show();
    clickTab(*f.form, TMainForm::TabUser);
    UsageGrid* users = f.grid(TMainForm::TabUser);
    ASSERT_EQ(users->model().rowCount(), 4);
    EXPECT_EQ(f.rowCount(), u"4件"_s);

    // Numbers from the largest first, as numbers; again, reversed; names without case.
    GridsFixture::clickTitle(users, 1);
    EXPECT_EQ(f.column(users, 1), (QStringList{u"1,500"_s, u"300"_s, u"20"_s, u"4"_s}));
    GridsFixture::clickTitle(users, 1);
    EXPECT_EQ(f.column(users, 1), (QStringList{u"4"_s, u"20"_s, u"300"_s, u"1,500"_s}));
    GridsFixture::clickTitle(users, 0);
    EXPECT_EQ(f.column(users, 0), (QStringList{u"alice"_s, u"Bob"_s, u"carol"_s, u"d%n"_s}));

    // The filter: literal, without case; the totals and the count of the rows shown.
    EXPECT_EQ(f.totalsText(TMainForm::TabUser, 0), u"合計"_s);
    EXPECT_EQ(f.totalsText(TMainForm::TabUser, 1), u"1,824"_s);
    control<QLineEdit>(f.form->usageTab(TMainForm::TabUser), "edtFilter")->setText(u"%"_s);
    EXPECT_EQ(f.column(users, 0), QStringList{u"d%n"_s});
    control<QLineEdit>(f.form->usageTab(TMainForm::TabUser), "edtFilter")->setText(u"B"_s);
    EXPECT_EQ(f.column(users, 0), QStringList{u"Bob"_s});
    EXPECT_EQ(f.totalsText(TMainForm::TabUser, 1), u"20"_s);
    EXPECT_EQ(f.totalsText(TMainForm::TabUser, 4), u"50.0"_s);
    EXPECT_EQ(f.rowCount(), u"1件 / 4件"_s);

    // The job list keeps its time order and says why.
    clickTab(*f.form, TMainForm::TabRecive);
    EXPECT_FALSE(f.grid(TMainForm::TabRecive)->isSortingEnabled());
    EXPECT_TRUE(f.grid(TMainForm::TabRecive)
                    ->model()
                    .headerData(0, Qt::Horizontal, Qt::ToolTipRole)
                    .toString()
                    .contains(u"新しい順"_s));
    EXPECT_EQ(f.rowCount(), u"4件"_s);
}

// The section views wait for their button: until it is pressed they say which, not "0件".
TEST(Grids, SectionViewsSayWhatToPressUntilRead)
{
    GridsFixture f;
    f.form->show();
    const struct {
        TMainForm::Tab tab;
        const char* name;
        QString hint;
    } views[] = {{TMainForm::TabSection, "tabSection", u"「読込み」を押すと表示します"_s},
                 {TMainForm::TabPrintSection, "tabPrintSection",
                  u"プリンタを選んで「集計」を押すと表示します"_s}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.name);
        clickTab(*f.form, v.tab);
        QWidget* tab = f.form->findChild<QWidget*>(QLatin1String(v.name));
        QAbstractItemModel* totals = control<QTableView>(tab, "grdTotals")->model();
        EXPECT_EQ(f.rowCount(), v.hint);
        EXPECT_EQ(totals->index(0, 0).data().toString(), v.hint);
        EXPECT_EQ(totals->index(0, 1).data().toString(), QString());
        if (v.tab == TMainForm::TabSection) {
            control<QPushButton>(f.form->periodBar(), "Button2")->click();
        } else {
            control<QPushButton>(tab, "btnPrinterSectionCalc")->click();
        }
        EXPECT_EQ(totals->index(0, 0).data().toString(), u"合計"_s);
        EXPECT_EQ(totals->index(0, 1).data().toString(), u"1,824"_s);
        EXPECT_EQ(f.rowCount(), u"1件"_s);
    }
}

TEST(Grids, SortAndFilterAskedWhileAViewLoadsAreApplied)
{
    GridsFixture f;
    bool asked = false;
    UsageTab& jobs = f.form->usageTab(TMainForm::TabRecive);
    UsageTab& users = f.form->usageTab(TMainForm::TabUser);
    // Inside the first handler that loads: the job list's first load as the window shows.
    f.form->setWhileHandlerRuns([&] {
        if (!asked) {
            asked = true;
            control<QLineEdit>(jobs, "edtFilter")->setText(u"o"_s);
            jobs.applyFilter();
            control<QLineEdit>(users, "edtFilter")->setText(u"a"_s);
            f.grid(TMainForm::TabUser)->sortByColumn(1, Qt::AscendingOrder);
        }
    });
    f.form->show();
    ASSERT_TRUE(asked);
    // The filter waits for the load to end, then reads again.
    for (int i = 0; i < 100 && jobs.jobFilter() != u"o"_s; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_EQ(jobs.jobFilter(), u"o"_s);
    EXPECT_EQ(f.column(f.grid(TMainForm::TabRecive), 0), (QStringList{u"carol"_s, u"Bob"_s}));
    clickTab(*f.form, TMainForm::TabUser);
    EXPECT_EQ(f.column(f.grid(TMainForm::TabUser), 0), (QStringList{u"carol"_s, u"alice"_s}));
}

TEST(Grids, SavingsSwitchIsKeptAndCopyGivesTheRowsWithTitles)
{
    {
        GridsFixture f;
        f.form->show();
        clickTab(*f.form, TMainForm::TabUser);
        UsageGrid* users = f.grid(TMainForm::TabUser);
        EXPECT_TRUE(users->isColumnHidden(5));
        control<QCheckBox>(f.form->usageTab(TMainForm::TabUser), "chkSavings")->click();
        for (int c : {2, 3, 4, 5, 6, 7}) {
            EXPECT_FALSE(users->isColumnHidden(c)) << c;
        }
        EXPECT_FALSE(f.grid(TMainForm::TabRecive)->isColumnHidden(8));
        EXPECT_TRUE(control<QCheckBox>(f.form->sectionTab(TMainForm::TabSection), "chkSavings")
                        ->isChecked());
        EXPECT_EQ(users->model().headerData(2, Qt::Horizontal).toString(), u"面数"_s);

        users->selectRow(0);
        users->selectionModel()->select(users->model().index(2, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        control<QAction>(*users, "actCopy")->trigger();
        EXPECT_EQ(
            QApplication::clipboard()->text(),
            u"ユーザー名\t枚数\tカラー枚数\t色記録のある枚数\t面数\t用紙枚数\t削減率(%)\t削減枚数\t"
            "削減枚数(割付)\t削減枚数(両面)\t削減紙量(kg)\tCO2削減量(kg)\n"
            "alice\t1500\t\t0\t1500\t750\t50.0\t750\t0\t750\t3.75\t3.53\n"
            "carol\t300\t\t0\t300\t150\t50.0\t150\t0\t150\t0.75\t0.71\n"_s);
        f.form.reset(); // writes the window state
        f.form = std::make_unique<TMainForm>();
        EXPECT_TRUE(f.form->showSavings());
        EXPECT_FALSE(f.grid(TMainForm::TabComputer)->isColumnHidden(7));
    }
}

// Under the printers' grid, the pages by paper size: the colour where the records tell it, the
// records that tell nothing last.
TEST(Grids, PrintersTabShowsThePagesByPaperSize)
{
    GridsFixture f;
    f.data.addRecord(2, 1, u"pc1"_s, 1200, 600, 300, u"2026-01-12T09:00:00.000"_s, {300, u"A4"_s});
    f.data.addRecord(2, 1, u"pc1"_s, 6, 6, 6, u"2026-01-13T09:00:00.000"_s,
                     {std::nullopt, u"A3"_s});
    f.form->show();
    clickTab(*f.form, TMainForm::TabPrinter);
    auto* paper = control<QTableWidget>(f.form->usageTab(TMainForm::TabPrinter), "dbgPaperData");
    QStringList rows;
    for (int r = 0; r < paper->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < paper->columnCount(); ++c) {
            cells << paper->item(r, c)->text();
        }
        rows << cells.join(u'|');
    }
    EXPECT_EQ(rows, (QStringList{u"A3|1|6||6|6"_s, u"A4|1|1,200|300|600|300"_s,
                                 u"（記録なし）|4|1,824||1,824|912"_s}));
    // The printers' grid shows the colour beside the pages.
    UsageGrid* printers = f.grid(TMainForm::TabPrinter);
    const int color = gridColumns(UsageView::Printers).of(viewColumns(UsageView::Printers).color);
    EXPECT_EQ(printers->model().index(0, color).data().toString(), u"300"_s);
}

TEST(Grids, ExportsWhatTheGridShowsWithTheTotalsLast)
{
    GridsFixture f;
    f.form->show();
    clickTab(*f.form, TMainForm::TabUser);
    UsageTab& users = f.form->usageTab(TMainForm::TabUser);
    control<QCheckBox>(users, "chkSavings")->click();
    control<QLineEdit>(users, "edtFilter")->setText(u"a"_s); // alice, carol
    f.grid(TMainForm::TabUser)->sortByColumn(1, Qt::AscendingOrder);
    const QString csv = f.dir.filePath(u"users.csv"_s);
    ASSERT_TRUE(f.form->exportView(ReportFormat::Csv, csv));
    EXPECT_EQ(f.csvLines(csv),
              (QStringList{u"ユーザー名,枚数,カラー枚数,色記録のある枚数,面数,用紙枚数,削減率(%),"
                           "削減枚数,削減枚数(割付),削減枚数(両面),削減紙量(kg),CO2削減量(kg)"_s,
                           u"carol,300,,0,300,150,50.0,150,0,150,0.75,0.71"_s,
                           u"alice,1500,,0,1500,750,50.0,750,0,750,3.75,3.53"_s,
                           u"合計,1800,,0,1800,900,50.0,900,0,900,4.50,4.24"_s}));

    const QString pdf = f.dir.filePath(u"users.pdf"_s);
    ASSERT_TRUE(f.form->exportView(ReportFormat::Pdf, pdf));
    const QStringList words = pdf::readPdf(pdf).texts();
    for (const QString& word :
         {u"ユーザー別データ"_s, u"2026/01/01"_s, u"2026/01/31"_s, u"合計"_s, u"1,800"_s}) {
        EXPECT_TRUE(std::any_of(words.cbegin(), words.cend(),
                                [&](const QString& w) { return pdf::same(w, word); }))
            << word.toStdString() << " in " << words.join(u' ').toStdString();
    }
}

TEST(Grids, JobListExportReadsEveryPageUnderShortLocks)
{
    GridsFixture f;
    // 4,500 more records of one time stamp for bob: export pages end among them.
    f.data.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4500)"
                " INSERT INTO tblPrintingData" QMK_DATA_COLUMNS "SELECT 2, 1, 'pc9', 2, 2, 1,"
                " '2026-01-15T08:00:00.000' FROM n"_s);
    f.form->show();
    UsageTab& jobs = f.form->usageTab(TMainForm::TabRecive);
    control<QLineEdit>(jobs, "edtFilter")->setText(u"B"_s);
    jobs.applyFilter();
    ASSERT_EQ(jobs.jobFilter(), u"B"_s);
    const QString csv = f.dir.filePath(u"jobs.csv"_s);
    ASSERT_TRUE(f.form->exportView(ReportFormat::Csv, csv));
    const QStringList lines = f.csvLines(csv);
    ASSERT_EQ(lines.size(), 1 + 4501 + 1);
    EXPECT_EQ(lines.first(),
              u"ユーザー名,プリンタ名,コンピュータ名,枚数,カラー枚数,用紙サイズ,印刷日時"_s);
    EXPECT_EQ(lines[1], u"Bob,P1,pc9,2,,,2026/01/15 08:00:00"_s);
    EXPECT_EQ(lines[4501], u"Bob,P1,pc1,20,,,2026/01/10 09:00:00"_s);
    EXPECT_EQ(lines.last(), u"合計,,,9020,,,"_s);
    // No lock is left behind.
    EXPECT_TRUE(f.serverWrites());
}

TEST(Grids, AnExportThatCannotBeWrittenSaysSoAndLeavesNoFile)
{
    GridsFixture f;
    f.form->show();
    clickTab(*f.form, TMainForm::TabComputer);
    QFile blocker(f.dir.filePath(u"plain-file"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Nothing can be created below a plain file, even by root, so these two targets fail whoever
    // runs the test.
    QStringList targets{blocker.fileName() + u"/out.csv"_s, blocker.fileName() + u"/out.pdf"_s};
    if (::geteuid() != 0) { // a folder without write permission stops all but root
        const QString locked = f.dir.filePath(u"locked"_s);
        ASSERT_TRUE(QDir().mkdir(locked));
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        targets << locked + u"/out.csv"_s;
    }
    // Drops boxes left from the set-up, so each round below can demand exactly one.
    MessageBox::takeShown();
    for (const QString& target : targets) {
        const ReportFormat format =
            target.endsWith(u".pdf"_s) ? ReportFormat::Pdf : ReportFormat::Csv;
        EXPECT_FALSE(f.form->exportView(format, target)) << target.toStdString();
        const auto shown = MessageBox::takeShown();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].text.startsWith(u"エクスポートできませんでした。"_s));
        EXPECT_FALSE(QFile::exists(target));
    }
    // Lists files only, so the locked folder does not count, while a partial or temporary file
    // left in this folder would show.
    EXPECT_EQ(QDir(f.dir.path()).entryList(QDir::Files), QStringList{u"plain-file"_s});
}

// The cost column: none without a price list; with one, each row's cost and the totals' as the
// read side prices the same rows, in every summing view, and in the copy and the CSV.
class GridCostsOn : public ::testing::TestWithParam<Engine> {};

TEST_P(GridCostsOn, CostColumnShowsTheViewsCostsOnceAPriceListIsKept)
{
    GridsFixture f(GetParam());
    f.data.addSection(1, u"Sales"_s, 0, 1, u"Sales"_s);
    f.data.exec(u"UPDATE tblUserInfo SET SectionID = 1 WHERE UserID IN (1, 3)"_s);
    f.data.addPrinter(2, u"P2"_s, 0, 0, u"P2"_s);
    f.data.addRecord(2, 2, u"pc1"_s, 7, 7, 4, u"2026-01-11T09:00:00.000"_s, {3, u"A3"_s});
    f.form->show();
    clickTab(*f.form, TMainForm::TabUser);
    UsageGrid* users = f.grid(TMainForm::TabUser);
    const int cost = gridColumns(UsageView::Users).cost;
    EXPECT_EQ(users->model().title(cost), u"費用"_s);
    EXPECT_TRUE(users->isColumnHidden(cost));

    TdmRegistryCtl().write(settings::CostDecimals, 2);
    // P1 by the default list; P2 a price of its own for A3, colour dearer, with a two-sided rate.
    writePrice(f.data.db(), {0, {}, u"2025-01"_s, {15000, 0, 100000, 0}});
    writePrice(f.data.db(), {2, u"A3"_s, u"2026-01"_s, {20000, 330000, 50000, -5000}});
    const struct {
        TMainForm::Tab tab;
        UsageView view;
    } views[] = {{TMainForm::TabUser, UsageView::Users},
                 {TMainForm::TabPrinter, UsageView::Printers},
                 {TMainForm::TabComputer, UsageView::Computers},
                 {TMainForm::TabSection, UsageView::Sections},
                 {TMainForm::TabPrintSection, UsageView::PrinterSections}};
    for (const auto& v : views) {
        SCOPED_TRACE(int(v.view));
        clickTab(*f.form, v.tab);
        int printerId = 0;
        Period period;
        if (v.tab == TMainForm::TabPrintSection) {
            auto* printers = control<QComboBox>(f.form->sectionTab(v.tab), "cbxPrinterName");
            printers->setCurrentIndex(printers->findText(u"P2"_s));
            printerId = printers->currentData().toInt();
            control<QPushButton>(f.form->sectionTab(v.tab), "btnPrinterSectionCalc")->click();
        } else {
            control<QPushButton>(f.form->periodBar(), "Button2")->click();
        }
        period = v.tab >= TMainForm::TabSection ? f.form->sectionTab(v.tab).period()
                                                : f.form->usageTab(v.tab).period();
        UsageGrid* grid = f.grid(v.tab);
        const int column = gridColumns(v.view).cost;
        ASSERT_FALSE(grid->isColumnHidden(column));
        const ViewCosts costs = readViewCosts(f.data.db(), v.view, period, printerId, 1);
        ASSERT_GT(grid->model().rowCount(), 0);
        for (int r = 0; r < grid->model().rowCount(); ++r) {
            const QVariant name =
                grid->model().rows().shown().at(r).value(viewColumns(v.view).name);
            EXPECT_EQ(grid->model().index(r, column).data().toString(),
                      formatMoney(costs.of(name).cost, 2, true))
                << name.toString().toStdString();
        }
        EXPECT_EQ(f.totalsText(v.tab, column), formatMoney(costs.total.cost, 2, true));
        EXPECT_GT(costs.total.cost, 0);
    }
    // alice 1500 pages on 750 sheets at the default; Bob 20 on 10, and 7 on P2's A3 (3 colour,
    // 4 sheets, 3 of them two-sided): 1.30 + 1.255, rounded once; the total 119.815 likewise.
    clickTab(*f.form, TMainForm::TabUser);
    control<QPushButton>(f.form->periodBar(), "Button2")->click();
    f.grid(TMainForm::TabUser)->sortByColumn(0, Qt::AscendingOrder);
    EXPECT_EQ(f.column(users, cost), (QStringList{u"97.50"_s, u"2.56"_s, u"19.50"_s, u"0.26"_s}));
    users->selectRow(1);
    control<QAction>(*users, "actCopy")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(),
              u"ユーザー名\t枚数\tカラー枚数\t費用\nBob\t27\t3\t2.56\n"_s);
    const QString csv = f.dir.filePath(u"users.csv"_s);
    ASSERT_TRUE(f.form->exportView(ReportFormat::Csv, csv));
    const QStringList lines = f.csvLines(csv);
    EXPECT_EQ(lines.first(), u"ユーザー名,枚数,カラー枚数,費用"_s);
    EXPECT_EQ(lines.last(), u"合計,1831,3,119.82"_s);
    // The totals row's cost is that of the rows the filter leaves.
    control<QLineEdit>(f.form->usageTab(TMainForm::TabUser), "edtFilter")->setText(u"a"_s);
    EXPECT_EQ(f.totalsText(TMainForm::TabUser, cost), u"117.00"_s);
}

INSTANTIATE_TEST_SUITE_P(, GridCostsOn, test::kEngines, test::engineName);

} // namespace
