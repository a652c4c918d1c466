// The two aggregation tabs on the real window, against a real collection server: the lists, the
// grid's layout, the tables, the lock refused, and the drawing of the cells.

#include "ConsoleTestSupport.h"
#include "RetrieverHarness.h"
#include "shared/TdmRegistryCtl.h"

#include <QImage>
#include <QPainter>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace qmk;
using namespace qmk::console;
using namespace Qt::StringLiterals;
using qmk::test::control;

namespace {

void run(const QString& path, const QStringList& statements)
{
    PrintDatabase pdb(u"fill"_s, path);
    QSqlQuery q(pdb.database());
    for (const QString& sql : statements) {
        // A failed assertion leaves only this function: later statements are skipped, but the
        // calling test goes on.
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
    }
}

// Sections A ⊃ B and a deleted one; a printer group and a printer on its own; records of April
// 2009 and 2008 and of January 2010.
void fill(const QString& path)
{
    run(path, {
                  u"INSERT INTO tblSectionInfo VALUES (1, 'A', 0, 1, 'A')"_s,
                  u"INSERT INTO tblSectionInfo VALUES (2, 'B', 1, 2, 'A B')"_s,
                  u"INSERT INTO tblSectionInfo VALUES (3, 'gone', -1, -1, 'gone')"_s,
                  u"INSERT INTO tblUserInfo (UserID, UserName, SectionID) VALUES (1, 'a', 1)"_s,
                  u"INSERT INTO tblUserInfo (UserID, UserName, SectionID) VALUES (2, 'b', 2)"_s,
                  u"INSERT INTO tblPrintingMachineInfo VALUES (1, 'HEAD', 0, 1, 'HEAD')"_s,
                  u"INSERT INTO tblPrintingMachineInfo VALUES (2, 'MEMBER', 1, 1, 'MEMBER')"_s,
                  u"INSERT INTO tblPrintingMachineInfo VALUES (3, 'SOLO', 0, 3, 'SOLO')"_s,
                  u"INSERT INTO tblPrintingData" QMK_DATA_COLUMNS "VALUES (1, 2, 'pc', 3, 3, 3,"
                  " '2009-04-10T10:00:00.000')"_s,
                  u"INSERT INTO tblPrintingData" QMK_DATA_COLUMNS "VALUES (2, 1, 'pc', 20, 20, 20,"
                  " '2009-04-11T10:00:00.000')"_s,
                  u"INSERT INTO tblPrintingData" QMK_DATA_COLUMNS "VALUES (2, 3, 'pc', 8, 8, 8,"
                  " '2008-04-11T10:00:00.000')"_s,
                  u"INSERT INTO tblPrintingData" QMK_DATA_COLUMNS "VALUES (1, 1, 'pc', 5, 5, 5,"
                  " '2010-01-31T10:00:00.000')"_s,
              });
}

// The environment is declared before the server, which is built from it and therefore also
// destroyed first.
struct CalcFixture {
    test::TempEnv env;
    test::RetrieverProcess server{env};
    TdmRegistryCtl reg;

    explicit CalcFixture(bool filled = true)
    {
        if (filled) {
            // The rows are in place before the server starts.
            fill(server.databasePath());
        }
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(server.start());
    }
};

QStringList items(const QComboBox* combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i) {
        // Joins text and stored id, so "A B=2" checks both at once.
        out << combo->itemText(i) + u'=' + combo->itemData(i).toString();
    }
    return out;
}

// Column col of a grid, rows 0 to 13.
QStringList column(const FiscalGrid* grid, int col)
{
    QStringList out;
    for (int row = 0; row < 14; ++row) {
        out << grid->cellText(col, row);
    }
    return out;
}

// The controls of an aggregation tab, found by their names (which differ between the tabs).
struct CalcControls {
    QComboBox* choice;
    QLabel* choiceText;
    QLineEdit* year;
    UpDown* udYear;
    UpDown* udMonth;
    QPushButton* calc;
    FiscalGrid* grid;
    QLabel* change;
    FiscalChart* chart;
};

CalcControls controlsOf(TMainForm& form, TMainForm::Tab tab)
{
    const FiscalTab& t = form.fiscalTab(tab);
    if (tab == TMainForm::TabSectionCalc) {
        return {control<QComboBox>(t, "ComboBox1"),      control<QLabel>(t, "StaticText1"),
                control<QLineEdit>(t, "stSecYear"),      control<UpDown>(t, "udSecYear"),
                control<UpDown>(t, "udSecMonth"),        control<QPushButton>(t, "btnCalc"),
                control<FiscalGrid>(t, "sgSectionCalc"), control<QLabel>(t, "lblSectionChange"),
                control<FiscalChart>(t, "chSectionCalc")};
    }
    return {control<QComboBox>(t, "ComboBox2"),      control<QLabel>(t, "StaticText2"),
            control<QLineEdit>(t, "stPrnYear"),      control<UpDown>(t, "udPrnYear"),
            control<UpDown>(t, "udPrnMonth"),        control<QPushButton>(t, "btnPrinterCalc"),
            control<FiscalGrid>(t, "sgPrinterCalc"), control<QLabel>(t, "lblPrinterChange"),
            control<FiscalChart>(t, "chPrinterCalc")};
}

void setYearAndMonth(const CalcControls& tab, int y, int m)
{
    UpDown* year = tab.udYear;
    UpDown* month = tab.udMonth;
    year->setPosition(y);
    year->click(UpDown::Button::Up);
    year->click(UpDown::Button::Down);
    month->setPosition(m);
    month->click(UpDown::Button::Up);
    month->click(UpDown::Button::Down);
}

TEST(CalcTabs, ListsLayoutTablesAndSwitchingTabs)
{
    CalcFixture f;
    TMainForm form;
    const CalcControls sections = controlsOf(form, TMainForm::TabSectionCalc);
    const CalcControls printers = controlsOf(form, TMainForm::TabPrintCalc);
    control<QTabWidget>(form, "PageControl1")->setCurrentIndex(TMainForm::TabSectionCalc);
    setYearAndMonth(sections, 2009, 4);
    setYearAndMonth(printers, 2009, 4);
    form.show();

    EXPECT_FALSE(form.periodBar().isVisible());
    EXPECT_TRUE(control<QAction>(form, "FilePrintItem")->isEnabled());
    EXPECT_EQ(items(sections.choice), (QStringList{u"A=1"_s, u"A B=2"_s}));
    EXPECT_EQ(sections.choice->currentText(), u"A"_s);
    EXPECT_EQ(sections.choiceText->text(), u" 部  署"_s);
    EXPECT_EQ(sections.calc->text(), u"集計"_s);
    FiscalGrid* grid = sections.grid;
    ASSERT_EQ(grid->columnCount(), 3);
    ASSERT_EQ(grid->rowCount(), 14);
    EXPECT_EQ(grid->columnWidth(0), 50);
    EXPECT_EQ(grid->columnWidth(1), 120);
    EXPECT_EQ(grid->columnWidth(2), 120);
    const QStringList labels{u""_s,    u"4月"_s, u"5月"_s,  u"6月"_s,  u"7月"_s,
                             u"8月"_s, u"9月"_s, u"10月"_s, u"11月"_s, u"12月"_s,
                             u"1月"_s, u"2月"_s, u"3月"_s,  u"累計"_s};
    EXPECT_EQ(column(grid, 0), labels);
    EXPECT_EQ(grid->cellText(1, 0), u"今年度枚数"_s);
    EXPECT_EQ(grid->cellText(2, 0), u"前年度枚数"_s);
    EXPECT_EQ(grid->cellText(1, 1), u""_s); // nothing computed yet
    EXPECT_TRUE(form.PageControl1Changing());
    EXPECT_TRUE(sections.calc->isEnabled());

    // The top section counts B's user too; the second-level one not A's own user.
    sections.calc->click();
    EXPECT_EQ(column(grid, 0), labels);
    const QString z = u" 0 "_s;
    EXPECT_EQ(column(grid, 1), (QStringList{u"今年度枚数"_s, u" 23 "_s, z, z, z, z, z, z, z, z,
                                            u" 5 "_s, z, z, u" 28 "_s}));
    EXPECT_EQ(grid->cellText(2, 1), u" 8 "_s);
    EXPECT_EQ(grid->cellText(2, 13), u" 8 "_s);
    EXPECT_EQ(sections.change->text(), u"前年度比 (4月–3月): +250.0 %"_s);
    EXPECT_TRUE(
        control<QLabel>(form.fiscalTab(TMainForm::TabSectionCalc), "lblSectionCost")->isHidden());
    ASSERT_EQ(sections.chart->bars().size(), 2);
    EXPECT_EQ(sections.chart->bars()[0].value(0), 23);
    EXPECT_EQ(sections.chart->bars()[1].value(0), 8);
    EXPECT_EQ(sections.chart->categories().value(9), u"1月"_s);
    {
        // A year typed instead of stepped, and one under way: its months ahead marked but for
        // January, whose record was stamped ahead of time and counts; the change over the months
        // that have ended against the same months a year before.
        FiscalTab& tab = form.fiscalTab(TMainForm::TabSectionCalc);
        sections.year->setText(u"2010"_s);
        emit sections.year->editingFinished();
        EXPECT_EQ(sections.udYear->position(), 2010);
        sections.udYear->click(UpDown::Button::Down);
        EXPECT_EQ(sections.year->text(), u"2009"_s);
        FixedClock clock(QDateTime(QDate(2009, 6, 10), QTime(9, 0)));
        tab.btnCalcClick();
        const QString ahead = notBegunText();
        EXPECT_EQ(column(grid, 1),
                  (QStringList{u"今年度枚数"_s, u" 23 "_s, z, z, ahead, ahead, ahead, ahead, ahead,
                               ahead, u" 5 "_s, ahead, ahead, u" 28 "_s}));
        EXPECT_EQ(sections.change->text(), u"前年度比 (4月–5月): +187.5 %"_s);
    }
    sections.choice->setCurrentIndex(1);
    form.fiscalTab(TMainForm::TabSectionCalc).btnCalcClick();
    EXPECT_EQ(grid->cellText(1, 1), u" 20 "_s);
    EXPECT_EQ(grid->cellText(1, 13), u" 20 "_s);

    // The printer list offers the group head and the printer on its own; the head counts its
    // member.
    clickTab(form, TMainForm::TabPrintCalc);
    EXPECT_EQ(control<QTabWidget>(form, "PageControl1")->currentIndex(), TMainForm::TabPrintCalc);
    EXPECT_EQ(items(printers.choice), (QStringList{u"HEAD=1"_s, u"SOLO=3"_s}));
    EXPECT_EQ(printers.grid->rowCount(), 14);
    printers.calc->click();
    EXPECT_EQ(printers.grid->cellText(1, 1), u" 23 "_s);
    EXPECT_EQ(printers.grid->cellText(1, 10), u" 5 "_s);
    EXPECT_EQ(printers.grid->cellText(2, 13), u" 0 "_s);
    EXPECT_EQ(printers.change->text(), u"前年度比 (4月–3月): ― (前年度の枚数が 0)"_s);

    // Back on the section tab: the list is read anew, the table stays, the month labels follow
    // the start month's up-down.
    sections.udMonth->setPosition(1);
    clickTab(form, TMainForm::TabSectionCalc);
    EXPECT_EQ(sections.choice->currentIndex(), 0);
    EXPECT_EQ(grid->cellText(0, 1), u"1月"_s);
    EXPECT_EQ(grid->cellText(1, 1), u" 20 "_s);
    EXPECT_EQ(printers.grid->cellText(1, 1), u" 23 "_s);
    // The calculation reads the static text, still 4.
    form.fiscalTab(TMainForm::TabSectionCalc).btnCalcClick();
    EXPECT_EQ(grid->cellText(0, 1), u"4月"_s);
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
}

// With a price list the tables tell the fiscal year's cost against the last, each month at the
// price that held then; without one they tell none (the first test).
TEST(CalcTabs, CostsOfTheYearAtThePricesOfTheirMonths)
{
    test::TempEnv env;
    test::RetrieverProcess server{env};
    fill(server.databasePath());
    run(server.databasePath(),
        {u"INSERT INTO tblPrice (PrinterID, MediaSize, ValidFrom, PageMono) VALUES"
         " (0, '', '2000-01', 2000000), (0, '', '2010-01', 3000000), (3, '', '2000-01', 10000000)"_s});
    ASSERT_TRUE(server.start());
    TMainForm form;
    const CalcControls sections = controlsOf(form, TMainForm::TabSectionCalc);
    const CalcControls printers = controlsOf(form, TMainForm::TabPrintCalc);
    setYearAndMonth(sections, 2009, 4);
    setYearAndMonth(printers, 2009, 4);
    form.show();
    clickTab(form, TMainForm::TabSectionCalc);
    auto* sectionCost =
        control<QLabel>(form.fiscalTab(TMainForm::TabSectionCalc), "lblSectionCost");
    EXPECT_TRUE(sectionCost->isHidden());
    sections.calc->click();
    // April's 23 pages at 2, January's 5 at the new 3; the year before, 8 pages on SOLO at its 10.
    EXPECT_FALSE(sectionCost->isHidden());
    EXPECT_EQ(sectionCost->text(), u"費用 (4月–3月): 今年度 61 JPY / 前年度 80 JPY"_s);
    clickTab(form, TMainForm::TabPrintCalc);
    printers.calc->click();
    EXPECT_EQ(control<QLabel>(form.fiscalTab(TMainForm::TabPrintCalc), "lblPrinterCost")->text(),
              u"費用 (4月–3月): 今年度 61 JPY / 前年度 0 JPY"_s);
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
}

TEST(CalcTabs, LockRefusedTouchesNeitherListNorTable)
{
    CalcFixture f;
    TMainForm form;
    const CalcControls sections = controlsOf(form, TMainForm::TabSectionCalc);
    const CalcControls printers = controlsOf(form, TMainForm::TabPrintCalc);
    control<QTabWidget>(form, "PageControl1")->setCurrentIndex(TMainForm::TabPrintCalc);
    setYearAndMonth(printers, 2009, 4);
    form.show();
    form.fiscalTab(TMainForm::TabPrintCalc).btnCalcClick();
    ASSERT_EQ(printers.grid->cellText(1, 1), u" 23 "_s);
    clickTab(form, TMainForm::TabSectionCalc);
    ASSERT_EQ(sections.choice->count(), 2);

    ASSERT_EQ(f.server.stop(), 0);
    run(f.server.databasePath(),
        {u"INSERT INTO tblSectionInfo VALUES (9, 'new', 0, 1, 'new')"_s,
         u"INSERT INTO tblPrintingData" QMK_DATA_COLUMNS "VALUES (2, 1, 'pc', 100, 100, 100,"
         " '2009-04-12T10:00:00.000')"_s});
    sections.udMonth->setPosition(7);
    clickTab(form, TMainForm::TabPrintCalc);
    EXPECT_EQ(control<QTabWidget>(form, "PageControl1")->currentIndex(), TMainForm::TabPrintCalc);
    EXPECT_EQ(printers.choice->count(), 2);
    form.fiscalTab(TMainForm::TabPrintCalc).btnCalcClick();
    EXPECT_EQ(printers.grid->cellText(1, 1), u" 23 "_s);
    EXPECT_TRUE(printers.calc->isEnabled());
    clickTab(form, TMainForm::TabSectionCalc);
    EXPECT_EQ(sections.choice->count(), 2);
    EXPECT_EQ(sections.grid->cellText(0, 1), u"7月"_s); // laid out all the same
    form.fiscalTab(TMainForm::TabSectionCalc).btnCalcClick();
    EXPECT_EQ(sections.grid->cellText(1, 1), u""_s);
    EXPECT_TRUE(sections.calc->isEnabled());
    EXPECT_TRUE(form.PageControl1Changing());
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    EXPECT_FALSE(f.reg.ReadSettingString(u"ErrorMsg"_s).isEmpty());
}

TEST(CalcTabs, EmptyListsOnlyRefreshTheMonthLabels)
{
    CalcFixture f(false);
    TMainForm form;
    const CalcControls sections = controlsOf(form, TMainForm::TabSectionCalc);
    const CalcControls printers = controlsOf(form, TMainForm::TabPrintCalc);
    control<QTabWidget>(form, "PageControl1")->setCurrentIndex(TMainForm::TabSectionCalc);
    form.show();
    EXPECT_EQ(sections.choice->count(), 0);
    sections.udMonth->setPosition(10);
    form.fiscalTab(TMainForm::TabSectionCalc).btnCalcClick();
    EXPECT_EQ(sections.grid->cellText(0, 1), u"10月"_s);
    EXPECT_EQ(sections.grid->cellText(1, 1), u""_s);
    clickTab(form, TMainForm::TabPrintCalc);
    EXPECT_EQ(printers.choice->count(), 0);
    printers.udMonth->setPosition(10);
    form.fiscalTab(TMainForm::TabPrintCalc).btnCalcClick();
    EXPECT_EQ(printers.grid->cellText(0, 1), u"4月"_s);
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
}

// The box around a cell's dark pixels.
QRect inkOf(const QImage& image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Only near-black counts as ink. The fill colours stay well above the limit: qGray
            // gives 167 for aqua and 127 for magenta.
            if (qGray(image.pixel(x, y)) < 60) {
                // Uniting with a null rectangle gives the other one, so the first dark pixel
                // starts the box. Without any the result stays empty.
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

TEST(CalcTabs, CellsAreDrawnAsTheGridShowsThem)
{
    const QPalette palette;
    const QColor aqua(0, 255, 255);
    // The two right-edge limits leave a margin: a number in a 120 pixel cell must end between 80
    // and 100. The title's limits of 0 and 120 exclude nothing, as its centre is checked instead.
    const struct {
        const char* name;
        int col, row, width;
        const char* text;
        QColor background;
        int inkRightMax, inkRightMin; // the text's right edge
        bool centred;
    } cells[] = {
        {"month row", 1, 5, 120, " 123 ", palette.color(QPalette::Base), 100, 80, false},
        {"totals row", 2, 13, 120, " 4567 ", aqua, 100, 80, false},
        {"title", 1, 0, 120, "今年度枚数", palette.color(QPalette::Button), 120, 0, true},
        {"month label", 0, 3, 50, "12月", palette.color(QPalette::Button), 42, 34, false},
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(c.name);
        QImage image(c.width, 24, QImage::Format_RGB32);
        // No expected background is magenta, so a spot the drawing leaves out is noticed.
        image.fill(Qt::magenta);
        {
            // The inner block ends the painter before the pixels are read.
            QPainter painter(&image);
            painter.setFont(FiscalGrid("probe").font());
            FiscalGrid::sgCalcDrawCell(painter, image.rect(), c.col, c.row,
                                       QString::fromUtf8(c.text), palette);
        }
        // A point close to the corner, away from where the text is expected.
        EXPECT_EQ(QColor(image.pixel(3, 3)), c.background);
        const QRect ink = inkOf(image);
        // An empty box would make the edge and centre checks below meaningless, so the test stops
        // here.
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_LE(ink.right(), c.inkRightMax);
        EXPECT_GE(ink.right(), c.inkRightMin);
        if (c.centred) {
            EXPECT_NEAR(ink.center().x(), c.width / 2, 3);
        }
        // The cell is 24 pixels high, so the text's middle should be near 12.
        EXPECT_NEAR(ink.center().y(), 12, 3);
    }
}

} // namespace
