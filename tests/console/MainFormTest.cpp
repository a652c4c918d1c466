// The console's main window without a collection server: its controls, the window state kept
// between runs, the period controls, the status line and the help.

#include "ConsoleTestSupport.h"
#include "console/gui/HelpViewer.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QStatusTipEvent>
#include <QTabBar>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace qmk;
using namespace qmk::console;
using qmk::test::control;

namespace {

TEST(MainForm, ControlsMenuAndTabs)
{
    test::TempEnv env;
    TMainForm form;
    for (const char* name :
         {"MainMenu",       "StatusLine",      "ToolBar1",       "pnlDay",
          "cmbKikan",       "Label1",          "lblFromYear",    "lblFromMonth",
          "lblToYear",      "udYear",          "lblToMonth",     "udMonth",
          "Label4",         "Edit1",           "UpDown1",        "Label5",
          "Button2",        "PageControl1",    "dbgReciveData",  "dbgUserData",
          "dbgPrinterData", "dbgComputerData", "dbgSection",     "dbgPrinterSection",
          "Panel1",         "StaticText5",     "cbxPrinterName", "btnPrinterSectionCalc",
          "udSecYear",      "udSecMonth",      "udPrnYear",      "udPrnMonth",
          "stSecYear",      "stSecMonth",      "stPrnYear",      "stPrnMonth"}) {
        EXPECT_NE(form.findChild<QObject*>(QLatin1String(name)), nullptr) << name;
    }
    EXPECT_EQ(form.windowTitle(), "Quillmark Server Console");

    const struct {
        const char* name;
        const char* caption;
        const char* hint;
    } items[] = {
        {"FilePrintItem", "印刷(&P)...", "ファイルを印刷します"},
        {"FilePreviewItem", "プレビュー", ""},
        {"FilePrintSetupItem", "プリンタの設定(&R)...", "プリンタの設定を変更します"},
        {"FileExitItem", "終了(&X)", "このアプリケーションを終了します"},
        {"MainteSectionItem", "部署設定...", "部署を登録できます"},
        {"MainteSectionMemberItem", "部員登録...", ""},
        {"MaintePrinterName", "プリンタ名設定...", ""},
        {"MainteDelete", "データの削除...", ""},
        {"HelpContentsItem", "qmkConsoleのヘルプ(&C)", "ヘルプを表示します"},
        {"HelpHowToUseItem", "ヘルプの使い方(&H)", "ヘルプシステムの使い方のヘルプ"},
        {"HelpAboutItem", "バージョン情報(&A)...", "プログラムの情報を表示します"},
    };
    for (const auto& item : items) {
        const auto* action = form.findChild<QAction*>(QLatin1String(item.name));
        ASSERT_NE(action, nullptr) << item.name;
        EXPECT_EQ(action->text(), QString::fromUtf8(item.caption));
        EXPECT_EQ(action->statusTip(), QString::fromUtf8(item.hint));
    }
    QStringList menus;
    for (const QAction* a : form.menuBar()->actions()) {
        menus << a->text();
    }
    EXPECT_EQ(menus, QStringList({"ファイル(&F)", "メンテナンス(&M)", "ヘルプ(&H)"}));

    const char* const tabs[][2] = {
        {"tabRecive", "印刷データ"},        {"tabUser", "ユーザー別データ"},
        {"tabPrinter", "プリンタ別データ"}, {"tabComputer", "コンピュータ別データ"},
        {"tabSection", "部署別データ"},     {"tabPrintSection", "プリンタ別部署別データ"},
        {"tabSectionCalc", "部署別集計"},   {"tabPrintCalc", "プリンタ別集計"},
    };
    auto* PageControl1 = control<QTabWidget>(form, "PageControl1");
    ASSERT_EQ(PageControl1->count(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(PageControl1->widget(i)->objectName(), QString::fromLatin1(tabs[i][0]));
        EXPECT_EQ(PageControl1->tabText(i), QString::fromUtf8(tabs[i][1]));
    }

    auto* cmbKikan = control<QComboBox>(form.periodBar(), "cmbKikan");
    // The specified items first, then those after them.
    ASSERT_EQ(cmbKikan->count(), 18);
    EXPECT_EQ(cmbKikan->itemText(0), "１ヶ月分");
    EXPECT_EQ(cmbKikan->itemText(11), "1年分");
    EXPECT_EQ(cmbKikan->itemText(13), "すべて");
    EXPECT_EQ(cmbKikan->itemText(14), "先月");
    EXPECT_EQ(cmbKikan->maxVisibleItems(), 18);
    const struct {
        UpDown* upDown;
        int min, max;
    } ranges[] = {
        {control<UpDown>(form.periodBar(), "udYear"), 1900, 3000},
        {control<UpDown>(form.periodBar(), "udMonth"), 0, 13},
        {control<UpDown>(form.periodBar(), "UpDown1"), 1, 99},
        {control<UpDown>(form.fiscalTab(TMainForm::TabSectionCalc), "udSecYear"), 1900, 3000},
        {control<UpDown>(form.fiscalTab(TMainForm::TabSectionCalc), "udSecMonth"), 1, 12},
        {control<UpDown>(form.fiscalTab(TMainForm::TabPrintCalc), "udPrnYear"), 1900, 3000},
        {control<UpDown>(form.fiscalTab(TMainForm::TabPrintCalc), "udPrnMonth"), 1, 12}};
    for (const auto& r : ranges) {
        EXPECT_EQ(r.upDown->min(), r.min) << r.upDown->objectName().toStdString();
        EXPECT_EQ(r.upDown->max(), r.max) << r.upDown->objectName().toStdString();
    }
    EXPECT_EQ(control<QLineEdit>(form.periodBar(), "Edit1")->text(), "1");

    // The grids: titles, widths, hidden columns present.
    auto* dbgReciveData = control<UsageGrid>(form, "dbgReciveData");
    UsageModel& jobs = dbgReciveData->model();
    // The job list's eight columns, then the paper saved in sheets, kg and kg of CO2, the colour
    // pages and the paper size (shown after the pages), the parts of the saving.
    ASSERT_EQ(jobs.columnCount(), 15);
    EXPECT_EQ(jobs.headerData(0, Qt::Horizontal).toString(), "ユーザー名");
    EXPECT_EQ(jobs.headerData(7, Qt::Horizontal).toString(), "印刷日時");
    EXPECT_EQ(jobs.headerData(11, Qt::Horizontal).toString(), "カラー枚数");
    EXPECT_EQ(jobs.headerData(12, Qt::Horizontal).toString(), "用紙サイズ");
    EXPECT_EQ(dbgReciveData->columnWidth(1), 242);
    EXPECT_EQ(dbgReciveData->columnWidth(7), 130);
    for (int hidden : {4, 5, 6, 8, 9, 10, 13, 14}) {
        EXPECT_TRUE(dbgReciveData->isColumnHidden(hidden)) << hidden;
    }
    EXPECT_EQ(dbgReciveData->shownColumns(), (QList<int>{0, 1, 2, 3, 11, 12, 7}));
    EXPECT_EQ(control<UsageGrid>(form, "dbgPrinterSection")
                  ->model()
                  .headerData(3, Qt::Horizontal)
                  .toString(),
              "削減率");
    EXPECT_EQ(control<UsageGrid>(form, "dbgSection")->columnWidth(0), 240);
    EXPECT_TRUE(control<UsageGrid>(form, "dbgSection")->isColumnHidden(2));
    EXPECT_FALSE(form.findChild<QAction*>(QStringLiteral("FilePrintItem"))->isEnabled());
}

TEST(MainForm, FirstStartDefaults)
{
    test::TempEnv env;
    FixedClock clock(QDateTime(QDate(2009, 3, 20), QTime(10, 0)));
    TMainForm form;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(form.width(), std::min(800, screen.width()));
    EXPECT_EQ(form.height(), 540);
    EXPECT_EQ(form.x(), screen.width() / 2 - form.width() / 2);
    EXPECT_EQ(form.y(), screen.height() / 2 - 540 / 2);
    EXPECT_EQ(control<UpDown>(form.periodBar(), "udYear")->position(), 2009);
    EXPECT_EQ(control<UpDown>(form.periodBar(), "udMonth")->position(), 3);
    EXPECT_EQ(control<QComboBox>(form.periodBar(), "cmbKikan")->currentIndex(), 0);
    EXPECT_EQ(control<QComboBox>(form.periodBar(), "cmbKikan")->currentText(), "１ヶ月分");
    EXPECT_EQ(control<QLabel>(form.periodBar(), "lblToYear")->text(), "2009年");
    EXPECT_EQ(control<QLabel>(form.periodBar(), "lblToMonth")->text(), " 3月");
    EXPECT_EQ(control<QLabel>(form.periodBar(), "lblFromYear")->text(), "2009年");
    EXPECT_EQ(control<QLabel>(form.periodBar(), "lblFromMonth")->text(), " 3月 ～");
    EXPECT_EQ(form.periodBar().lblFromYearTag(), 2009);
    EXPECT_EQ(form.periodBar().lblFromMonthTag(), 3);
    // The fiscal year holding today: March 2009 lies in the year from April 2008.
    EXPECT_EQ(control<QLineEdit>(form.fiscalTab(TMainForm::TabSectionCalc), "stSecYear")->text(),
              "2008");
    EXPECT_EQ(control<QLabel>(form.fiscalTab(TMainForm::TabSectionCalc), "stSecMonth")->text(),
              "4");
    EXPECT_EQ(control<QLineEdit>(form.fiscalTab(TMainForm::TabPrintCalc), "stPrnYear")->text(),
              "2008");
    EXPECT_EQ(control<QLabel>(form.fiscalTab(TMainForm::TabPrintCalc), "stPrnMonth")->text(), "4");
    EXPECT_EQ(control<QTabWidget>(form, "PageControl1")->currentIndex(), 0);
    EXPECT_FALSE(form.PageControl1Changing());
}

TEST(MainForm, RestartRestoresTheWindowState)
{
    test::TempEnv env;
    {
        TMainForm form;
        form.move(40, 30);
        form.resize(700, 500);
        control<UpDown>(form.periodBar(), "udYear")->setPosition(2008);
        control<UpDown>(form.periodBar(), "udMonth")->setPosition(11);
        control<QComboBox>(form.periodBar(), "cmbKikan")->setCurrentIndex(11);
        control<UpDown>(form.fiscalTab(TMainForm::TabSectionCalc), "udSecYear")->setPosition(2007);
        control<UpDown>(form.fiscalTab(TMainForm::TabSectionCalc), "udSecMonth")->setPosition(10);
        control<UpDown>(form.fiscalTab(TMainForm::TabPrintCalc), "udPrnYear")->setPosition(2006);
        control<UpDown>(form.fiscalTab(TMainForm::TabPrintCalc), "udPrnMonth")->setPosition(1);
        control<QTabWidget>(form, "PageControl1")->setCurrentIndex(7);
        control<UsageGrid>(form, "dbgReciveData")->setColumnWidth(7, 150);
        control<UsageGrid>(form, "dbgUserData")->setColumnWidth(0, 99);
        control<UsageGrid>(form, "dbgSection")->setColumnWidth(1, 61);
        // Columns shown with the paper saved.
        form.setShowSavings(true);
        control<UsageGrid>(form, "dbgUserData")->setColumnWidth(6, 77);
        control<UsageGrid>(form, "dbgReciveData")->setColumnWidth(4, 55);
        form.setShowSavings(false);
    }
    TMainForm form;
    EXPECT_EQ(form.pos(), QPoint(40, 30));
    EXPECT_EQ(form.size(), QSize(700, 500));
    EXPECT_EQ(control<UpDown>(form.periodBar(), "udYear")->position(), 2008);
    EXPECT_EQ(control<UpDown>(form.periodBar(), "udMonth")->position(), 11);
    EXPECT_EQ(control<QComboBox>(form.periodBar(), "cmbKikan")->currentIndex(), 11);
    EXPECT_EQ(control<QLabel>(form.periodBar(), "lblFromYear")->text(), "2007年");
    EXPECT_EQ(control<QLabel>(form.periodBar(), "lblFromMonth")->text(), "12月 ～");
    EXPECT_EQ(control<QLineEdit>(form.fiscalTab(TMainForm::TabSectionCalc), "stSecYear")->text(),
              "2007");
    EXPECT_EQ(control<QLabel>(form.fiscalTab(TMainForm::TabSectionCalc), "stSecMonth")->text(),
              "10");
    EXPECT_EQ(control<QLineEdit>(form.fiscalTab(TMainForm::TabPrintCalc), "stPrnYear")->text(),
              "2006");
    EXPECT_EQ(control<QLabel>(form.fiscalTab(TMainForm::TabPrintCalc), "stPrnMonth")->text(), "1");
    EXPECT_EQ(control<QTabWidget>(form, "PageControl1")->currentWidget(),
              &form.fiscalTab(TMainForm::TabPrintCalc));
    EXPECT_EQ(control<UsageGrid>(form, "dbgReciveData")->columnWidth(7), 150);
    EXPECT_EQ(control<UsageGrid>(form, "dbgReciveData")->columnWidth(0), 143);
    EXPECT_EQ(control<UsageGrid>(form, "dbgUserData")->columnWidth(0), 99);
    EXPECT_EQ(control<UsageGrid>(form, "dbgSection")->columnWidth(1), 61);

    TdmRegistryCtl reg;
    EXPECT_EQ(reg.ReadKeyInteger(HKEY_LOCAL_MACHINE, kLayoutKey, "GridReciveDataColumns7"), 150);
    // The hidden columns' widths are kept too, and column 4 is not.
    EXPECT_EQ(reg.ReadKeyInteger(HKEY_LOCAL_MACHINE, kLayoutKey, "GridReciveDataColumns5"), 64);
    EXPECT_FALSE(SettingsStore::forRoot(Root::Machine).read(kLayoutKey, "GridReciveDataColumns4"));
    EXPECT_EQ(reg.ReadKeyInteger(HKEY_LOCAL_MACHINE, kLayoutKey, "GridReciveDataSavingsColumns4"),
              55);
    EXPECT_EQ(reg.ReadKeyInteger(HKEY_LOCAL_MACHINE, kLayoutKey, "GridUserDataSavingsColumns6"),
              77);
    form.setShowSavings(true);
    EXPECT_EQ(control<UsageGrid>(form, "dbgUserData")->columnWidth(6), 77);
    EXPECT_EQ(control<UsageGrid>(form, "dbgReciveData")->columnWidth(4), 55);
}

// A typed period text counts as all data, and the next start shows it as such, not as the item
// chosen before the typing.
TEST(MainForm, ATypedPeriodIsRestoredAsAllData)
{
    test::TempEnv env;
    FixedClock clock(QDateTime(QDate(2009, 3, 20), QTime(10, 0)));
    {
        TMainForm form;
        control<QComboBox>(form.periodBar(), "cmbKikan")->setCurrentIndex(2);
        control<QComboBox>(form.periodBar(), "cmbKikan")->setEditText(QStringLiteral("半年"));
        EXPECT_EQ(form.periodBar().lblFromMonthTag(), 0);
    }
    TMainForm form;
    EXPECT_EQ(control<QComboBox>(form.periodBar(), "cmbKikan")->currentText(), "すべて");
    EXPECT_EQ(form.periodBar().lblFromMonthTag(), 0);
    EXPECT_EQ(control<QLabel>(form.periodBar(), "lblFromMonth")->text(), "～");
}

TEST(MainForm, SavedActivePageAndZeroSize)
{
    test::TempEnv env;
    FixedClock clock(QDateTime(QDate(2010, 7, 1), QTime(8, 0)));
    TdmRegistryCtl reg;
    const auto write = [&reg](const char* name, int value) {
        reg.WriteKeyInteger(HKEY_LOCAL_MACHINE, kLayoutKey, QString::fromLatin1(name), value);
    };
    write("WindowTop", 10);
    write("WindowLeft", 10);
    write("WindowHeight", 400);
    write("WindowWidth", 600);
    write("ToYear", 2001);
    write("ToMonth", 2);
    for (const auto& [saved, tab] : {std::pair{7, 7}, {8, 0}, {-1, 0}, {3, 3}}) {
        write("ActivePage", saved);
        TMainForm form;
        EXPECT_EQ(control<QTabWidget>(form, "PageControl1")->currentIndex(), tab) << saved;
        EXPECT_EQ(form.size(), QSize(600, 400));
    }

    // A saved width of 0: every default, the up-downs and the period included.
    write("WindowWidth", 0);
    write("ActivePage", 0);
    TMainForm form;
    EXPECT_EQ(form.size(), QSize(800, 540));
    EXPECT_EQ(control<UpDown>(form.periodBar(), "udYear")->position(), 2010);
    EXPECT_EQ(control<UpDown>(form.periodBar(), "udMonth")->position(), 7);
    EXPECT_EQ(control<QLineEdit>(form.fiscalTab(TMainForm::TabSectionCalc), "stSecYear")->text(),
              "2010");
}

TEST(MainForm, MissingSavedValuesTakeTheUpDownMinimum)
{
    test::TempEnv env;
    TdmRegistryCtl reg;
    reg.WriteKeyInteger(HKEY_LOCAL_MACHINE, kLayoutKey, "WindowHeight", 400);
    reg.WriteKeyInteger(HKEY_LOCAL_MACHINE, kLayoutKey, "WindowWidth", 600);
    reg.WriteKeyInteger(HKEY_LOCAL_MACHINE, kLayoutKey, "KikanIndex", 20);
    TMainForm form;
    EXPECT_EQ(control<UpDown>(form.periodBar(), "udYear")->position(), 1900);
    EXPECT_EQ(control<UpDown>(form.periodBar(), "udMonth")->position(), 0);
    EXPECT_EQ(control<UpDown>(form.fiscalTab(TMainForm::TabSectionCalc), "udSecMonth")->position(),
              1);
    EXPECT_EQ(control<QLabel>(form.periodBar(), "lblToMonth")->text(), " 0月");
    // No item: all data.
    EXPECT_EQ(form.periodBar().lblFromMonthTag(), 0);
    EXPECT_EQ(control<QLabel>(form.periodBar(), "lblFromMonth")->text(), "～");
    EXPECT_EQ(control<UsageGrid>(form, "dbgReciveData")->columnWidth(0), 143);
}

TEST(MainForm, PeriodControls)
{
    test::TempEnv env;
    FixedClock clock(QDateTime(QDate(2009, 1, 10), QTime(10, 0)));
    TMainForm form;
    auto* udMonth = control<UpDown>(form.periodBar(), "udMonth");
    udMonth->click(UpDown::Button::Down);
    auto* lblToYear = control<QLabel>(form.periodBar(), "lblToYear");
    EXPECT_EQ(lblToYear->text(), "2008年");
    auto* lblToMonth = control<QLabel>(form.periodBar(), "lblToMonth");
    EXPECT_EQ(lblToMonth->text(), "12月");
    udMonth->click(UpDown::Button::Up);
    EXPECT_EQ(lblToYear->text(), "2009年");
    EXPECT_EQ(lblToMonth->text(), " 1月");
    udMonth->setPosition(12);
    udMonth->click(UpDown::Button::Up);
    EXPECT_EQ(lblToYear->text(), "2010年");
    EXPECT_EQ(lblToMonth->text(), " 1月");

    control<QComboBox>(form.periodBar(), "cmbKikan")->setCurrentIndex(2);
    EXPECT_EQ(control<QLabel>(form.periodBar(), "lblFromYear")->text(), "2009年");
    EXPECT_EQ(control<QLabel>(form.periodBar(), "lblFromMonth")->text(), "11月 ～");
    Period period = form.periodBar().GetPeriodDates();
    EXPECT_EQ(period.start, QDateTime(QDate(2009, 11, 1), QTime(0, 0)));
    EXPECT_EQ(period.end, QDateTime(QDate(2010, 2, 1), QTime(0, 0)));

    control<QComboBox>(form.periodBar(), "cmbKikan")->setEditText("半年");
    EXPECT_EQ(control<QLabel>(form.periodBar(), "lblFromYear")->text(), "");
    EXPECT_EQ(control<QLabel>(form.periodBar(), "lblFromMonth")->text(), "～");
    period = form.periodBar().GetPeriodDates();
    EXPECT_EQ(period.start, QDateTime(QDate(2001, 1, 1), QTime(0, 0)));
    EXPECT_EQ(period.end, QDateTime(QDate(2010, 1, 10), QTime(10, 0)));

    auto* UpDown1 = control<UpDown>(form.periodBar(), "UpDown1");
    UpDown1->click(UpDown::Button::Up);
    auto* Edit1 = control<QLineEdit>(form.periodBar(), "Edit1");
    EXPECT_EQ(Edit1->text(), "2");
    Edit1->setText("98");
    UpDown1->click(UpDown::Button::Up);
    UpDown1->click(UpDown::Button::Up);
    EXPECT_EQ(Edit1->text(), "99");
}

TEST(MainForm, StatusLineShowsHints)
{
    test::TempEnv env;
    TMainForm form;
    // Sent straight to the form: a Qt main window answers a status tip event by showing its text
    // in the status bar.
    QStatusTipEvent tip(form.findChild<QAction*>(QStringLiteral("HelpContentsItem"))->statusTip());
    QCoreApplication::sendEvent(&form, &tip);
    EXPECT_EQ(form.statusBar()->currentMessage(), "ヘルプを表示します");
    // As a menu shows its hovered item's hint: through the menu bar that opened it.
    form.findChild<QAction*>(QStringLiteral("FilePrintSetupItem"))->showStatusText(form.menuBar());
    EXPECT_EQ(form.statusBar()->currentMessage(), "プリンタの設定を変更します");
}

TEST(MainForm, HelpOpensOurPagesOrSaysItIsMissing)
{
    test::TempEnv env;
    UrlCatcher catcher;
    TMainForm form;
    form.setHelpInBrowser(true);
    ASSERT_TRUE(QFileInfo(form.helpFolder() + "/index.html").isFile())
        << form.helpFolder().toStdString();
    form.HelpContents();
    form.HelpHowToUse();
    ASSERT_EQ(catcher.opened.size(), 2);
    EXPECT_TRUE(catcher.opened[0].toLocalFile().endsWith("/index.html"));
    EXPECT_TRUE(catcher.opened[1].toLocalFile().endsWith("/howto.html"));
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());

    form.setHelpFolder(env.path("nohelp"));
    form.HelpContents();
    EXPECT_EQ(catcher.opened.size(), 2);
    const auto shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(shown[0].text.contains(env.path("nohelp") + "/index.html"))
        << shown[0].text.toStdString();
}

// As root every browser refuses to start: the built-in viewer shows the page, not the browser.
TEST(MainForm, HelpAsRootGoesToTheBuiltInViewer)
{
    test::TempEnv env;
    UrlCatcher catcher;
    TMainForm form;
    EXPECT_EQ(form.helpInBrowser(), geteuid() != 0);
    form.setHelpInBrowser(false);
    form.HelpContents();
    EXPECT_TRUE(catcher.opened.isEmpty());
    ASSERT_NE(form.helpViewer(), nullptr);
    EXPECT_TRUE(form.helpViewer()->isVisible());
}

// Without a browser (nothing takes the page) the built-in viewer shows it and follows its links.
TEST(MainForm, HelpWithoutABrowserOpensTheBuiltInViewer)
{
    test::TempEnv env;
    TMainForm form;
    form.setHelpInBrowser(true);
    EXPECT_EQ(form.helpViewer(), nullptr);
    form.HelpContents();
    ASSERT_NE(form.helpViewer(), nullptr);
    EXPECT_TRUE(form.helpViewer()->isVisible());
    const auto* browser = control<QTextBrowser>(*form.helpViewer(), "HelpBrowser");
    EXPECT_TRUE(browser->source().toLocalFile().endsWith("/index.html"));
    EXPECT_FALSE(browser->toPlainText().isEmpty());
    form.HelpHowToUse();
    EXPECT_TRUE(browser->source().toLocalFile().endsWith("/howto.html"));
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
}

} // namespace
