// The console's window driven offscreen against a real collection server: every load under the
// console lock, the lock's failures, tab changes and the guard, and a database it cannot use.

#include "ConsoleTestSupport.h"
#include "RetrieverHarness.h"
#include "shared/TdmRegistryCtl.h"

#include <QFile>
#include <QSqlQuery>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace qmk;
using namespace qmk::console;
using qmk::test::control;

namespace {

// Stamps of January 2026; a window whose period is that month.
constexpr int kJanuary = 1;

// Members are built top to bottom, so the environment exists before the server that runs in it and
// outlives it on the way down. The constructor can only use EXPECT, because gtest's ASSERT macros
// return from a void function; if the server fails to start, the test goes on and the first
// waitForRows stops it.
struct ServerFixture {
    test::TempEnv env;
    test::RetrieverProcess server{env};
    FixedClock clock{QDateTime(QDate(2026, kJanuary, 20), QTime(12, 0))};
    TdmRegistryCtl reg;

    ServerFixture() { EXPECT_TRUE(server.start()); }

    void send(int first, int count, const QString& user = QStringLiteral("user"))
    {
        for (int n = first; n < first + count; ++n) {
            // The number picks the printer: n % 3 gives printer0, printer1 and printer2 in turn,
            // so a run of three or more frames names three printers. Callers continue the
            // numbering between calls, so that no number is sent twice.
            server.sendAgent(test::numberedFrame(n, user, QStringLiteral("printer%1").arg(n % 3)));
        }
    }
};

TEST(ConsoleWindow, TabsLoadUnderTheLockAndFollowTheToolbarRules)
{
    ServerFixture f;
    f.send(0, 30);
    f.send(30, 6, QStringLiteral("other"));
    ASSERT_TRUE(f.server.waitForRows(36));

    TMainForm form;
    form.show();
    EXPECT_TRUE(form.PageControl1Changing());
    auto* dbgReciveData = control<UsageGrid>(form, "dbgReciveData");
    EXPECT_EQ(rowsOf(dbgReciveData), 36);
    auto* Button2 = control<QPushButton>(form.periodBar(), "Button2");
    EXPECT_EQ(Button2->text(), "再読込み");
    EXPECT_EQ(Button2->x(), 392);
    EXPECT_TRUE(Button2->isVisible());
    auto* Label4 = control<QLabel>(form.periodBar(), "Label4");
    EXPECT_FALSE(Label4->isVisible());
    EXPECT_FALSE(form.findChild<QAction*>(QStringLiteral("FilePrintItem"))->isEnabled());

    // Leaving a plain view keeps its rows; each visit loads anew.
    clickTab(form, TMainForm::TabUser);
    EXPECT_EQ(control<QTabWidget>(form, "PageControl1")->currentIndex(), TMainForm::TabUser);
    EXPECT_EQ(rowsOf(dbgReciveData), 36);
    EXPECT_EQ(rowsOf(control<UsageGrid>(form, "dbgUserData")), 2);
    clickTab(form, TMainForm::TabPrinter);
    EXPECT_EQ(rowsOf(control<UsageGrid>(form, "dbgPrinterData")), 3);
    clickTab(form, TMainForm::TabComputer);
    EXPECT_EQ(rowsOf(control<UsageGrid>(form, "dbgComputerData")), 1);
    const UsageModel& computers = control<UsageGrid>(form, "dbgComputerData")->model();
    EXPECT_EQ(computers.data(computers.index(0, 0)), "PC");

    // The section tab loads only on its button.
    clickTab(form, TMainForm::TabSection);
    EXPECT_EQ(Button2->text(), "読込み");
    EXPECT_EQ(Button2->x(), 645);
    EXPECT_TRUE(Label4->isVisible());
    EXPECT_EQ(control<QLineEdit>(form.periodBar(), "Edit1")->height(), 18);
    EXPECT_EQ(rowsOf(control<UsageGrid>(form, "dbgSection")), 0);
    control<QLineEdit>(form.periodBar(), "Edit1")->setText("x"); // not a number: level 1
    form.Button2Click();
    EXPECT_EQ(rowsOf(control<UsageGrid>(form, "dbgSection")), 1);
    EXPECT_TRUE(Button2->isEnabled());

    clickTab(form, TMainForm::TabPrintSection);
    EXPECT_FALSE(Button2->isVisible());
    EXPECT_TRUE(Label4->isVisible());
    ASSERT_EQ(
        control<QComboBox>(form.sectionTab(TMainForm::TabPrintSection), "cbxPrinterName")->count(),
        3);
    EXPECT_EQ(control<QComboBox>(form.sectionTab(TMainForm::TabPrintSection), "cbxPrinterName")
                  ->currentIndex(),
              0);
    form.sectionTab(TMainForm::TabPrintSection).btnPrinterSectionCalcClick();
    EXPECT_EQ(rowsOf(control<UsageGrid>(form, "dbgPrinterSection")), 1);

    clickTab(form, TMainForm::TabSectionCalc);
    EXPECT_FALSE(form.periodBar().isVisible());
    EXPECT_TRUE(form.findChild<QAction*>(QStringLiteral("FilePrintItem"))->isEnabled());
    EXPECT_TRUE(form.findChild<QAction*>(QStringLiteral("FilePrintSetupItem"))->isEnabled());
    clickTab(form, TMainForm::TabRecive);
    EXPECT_TRUE(form.periodBar().isVisible());
    EXPECT_FALSE(form.findChild<QAction*>(QStringLiteral("FilePreviewItem"))->isEnabled());
    EXPECT_EQ(rowsOf(dbgReciveData), 36);

    // A change of the period shows only after a reload.
    control<UpDown>(form.periodBar(), "udMonth")->click(UpDown::Button::Up);
    EXPECT_EQ(rowsOf(dbgReciveData), 36);
    form.Button2Click();
    EXPECT_EQ(rowsOf(dbgReciveData), 0);
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    EXPECT_EQ(f.reg.ReadSettingString("ErrorMsg"), "");
}

TEST(ConsoleWindow, GuardRefusesATabChangeWhileAHandlerRuns)
{
    ServerFixture f;
    TMainForm form;
    int tries = 0;
    form.setWhileHandlerRuns([&] {
        ++tries;
        clickTab(form, TMainForm::TabComputer);
        EXPECT_FALSE(form.PageControl1Changing());
    });
    form.show(); // the first tab's handler runs
    EXPECT_EQ(tries, 1);
    auto* PageControl1 = control<QTabWidget>(form, "PageControl1");
    EXPECT_EQ(PageControl1->currentIndex(), TMainForm::TabRecive);
    form.Button2Click();
    EXPECT_EQ(tries, 2);
    EXPECT_EQ(PageControl1->currentIndex(), TMainForm::TabRecive);

    form.setWhileHandlerRuns(nullptr);
    clickTab(form, TMainForm::TabComputer);
    EXPECT_EQ(PageControl1->currentIndex(), TMainForm::TabComputer);
    EXPECT_TRUE(form.PageControl1Changing());
}

TEST(ConsoleWindow, ViewLoadsWhileRecordsStreamAndNoneIsLost)
{
    ServerFixture f;
    TMainForm form;
    control<QComboBox>(form.periodBar(), "cmbKikan")->setCurrentIndex(13); // all data
    form.show();
    constexpr int kRecords = 400;
    std::atomic<bool> done{false};
    std::thread agents([&] {
        f.send(0, kRecords);
        done = true;
    });
    int loads = 0;
    int last = -1;
    while (!done || loads < 3) {
        form.Button2Click();
        const int rows = rowsOf(control<UsageGrid>(form, "dbgReciveData"));
        EXPECT_GE(rows, last); // never fewer than before: each load sees whole records
        last = rows;
        ++loads;
    }
    agents.join();
    ASSERT_TRUE(f.server.waitForRows(kRecords));
    form.Button2Click();
    EXPECT_EQ(rowsOf(control<UsageGrid>(form, "dbgReciveData")), kRecords);
    EXPECT_EQ(f.server.scalar("SELECT count(*) FROM tblPrintingData"), kRecords);
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
}

TEST(ConsoleWindow, ServerStoppedOrPortMissingLeavesTheViewEmptyWithoutABox)
{
    for (bool portMissing : {false, true}) {
        SCOPED_TRACE(portMissing ? "port missing" : "server stopped");
        ServerFixture f;
        f.send(0, 5);
        ASSERT_TRUE(f.server.waitForRows(5));
        ASSERT_EQ(f.server.stop(), 0);
        if (portMissing) {
            SettingsStore::forRoot(Root::Machine).removeValue(kSettingsKey, "PortNumberConsole");
        }
        TMainForm form;
        form.show();
        EXPECT_EQ(rowsOf(control<UsageGrid>(form, "dbgReciveData")), 0);
        EXPECT_TRUE(MessageBox::takeShown().isEmpty());
        EXPECT_FALSE(f.reg.ReadSettingString("ErrorMsg").isEmpty());
        EXPECT_TRUE(form.PageControl1Changing());
        EXPECT_TRUE(control<QPushButton>(form.periodBar(), "Button2")->isEnabled());
        // The status line says why; the period controls are there.
        EXPECT_TRUE(control<QLabel>(form, "lblServerState")
                        ->text()
                        .startsWith(QStringLiteral("収集サーバーに接続できません: ")))
            << control<QLabel>(form, "lblServerState")->text().toStdString();
        EXPECT_GT(control<QLabel>(form, "lblServerState")->text().size(), 20);
        clickTab(form, TMainForm::TabUser);
        EXPECT_EQ(control<QTabWidget>(form, "PageControl1")->currentIndex(), TMainForm::TabUser);
        EXPECT_TRUE(form.periodBar().isVisible());
        EXPECT_TRUE(control<QComboBox>(form.periodBar(), "cmbKikan")->isEnabled());
    }
}

// Rows read while the server ran stay, greyed, when it stops; they come back to life with it.
TEST(ConsoleWindow, ServerGoneKeepsTheLastRowsGreyed)
{
    ServerFixture f;
    f.send(0, 5);
    ASSERT_TRUE(f.server.waitForRows(5));
    TMainForm form;
    form.show();
    UsageGrid* jobs = control<UsageGrid>(form, "dbgReciveData");
    ASSERT_EQ(rowsOf(jobs), 5);
    EXPECT_TRUE(jobs->isEnabled());
    auto* lblServerState = control<QLabel>(form, "lblServerState");
    EXPECT_EQ(lblServerState->text(), QString());

    ASSERT_EQ(f.server.stop(), 0);
    form.Button2Click();
    clickTab(form, TMainForm::TabUser);
    clickTab(form, TMainForm::TabRecive);
    EXPECT_EQ(rowsOf(jobs), 5);
    EXPECT_FALSE(jobs->isEnabled());
    EXPECT_TRUE(lblServerState->text().contains(QStringLiteral("収集サーバーに接続できません")));
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());

    ASSERT_TRUE(f.server.start());
    f.send(5, 1);
    ASSERT_TRUE(f.server.waitForRows(6));
    form.Button2Click();
    EXPECT_EQ(rowsOf(jobs), 6);
    EXPECT_TRUE(jobs->isEnabled());
    EXPECT_EQ(lblServerState->text(), QString());
}

TEST(ConsoleWindow, AnNgReplyRefusesSilently)
{
    test::TempEnv env;
    TdmRegistryCtl reg;
    QString error;
    auto listener = TcpSocket::listen(QStringLiteral("127.0.0.1"), 0, &error);
    ASSERT_TRUE(listener) << error.toStdString();
    reg.WriteSettingInteger("PortNumberConsole", listener->localPort());
    reg.WriteSettingString("DatabasePath", env.freshDatabase());
    std::thread server([&] {
        listener->waitReadable(10000);
        TcpSocket s = listener->accept();
        char buf[64];
        s.receive(buf, sizeof buf);
        s.sendAll("ng\n");
    });
    TMainForm form;
    form.show();
    server.join();
    EXPECT_EQ(rowsOf(control<UsageGrid>(form, "dbgReciveData")), 0);
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    EXPECT_EQ(reg.ReadSettingString("ErrorMsg"), "");
    EXPECT_TRUE(form.PageControl1Changing());
}

TEST(ConsoleWindow, ADatabaseItCannotUseGivesAClearMessageAndEmptyViews)
{
    ServerFixture f;
    f.send(0, 3);
    ASSERT_TRUE(f.server.waitForRows(3));
    QFile foreign(f.env.path("foreign.mdb"));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.write("this is not a database\n");
    foreign.close();
    {
        // An SQLite file of something else.
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
        other.setDatabaseName(f.env.path("other.sqlite"));
        ASSERT_TRUE(other.open());
        QSqlQuery(other).exec("CREATE TABLE notes (text TEXT)");
        other.close();
    }
    QSqlDatabase::removeDatabase("other");

    TMainForm form;
    const struct {
        QString path;
        const char* says;
    } cases[] = {
        {f.env.path("missing.mdb"), "does not exist"},
        {f.env.path("foreign.mdb"), "foreign.mdb"},
        {f.env.path("other.sqlite"), "not a print database"},
        {QString(), "DatabasePath"},
    };
    for (const auto& c : cases) {
        f.reg.WriteSettingString("DatabasePath", c.path);
        if (!form.isVisible()) {
            form.show();
        } else {
            form.Button2Click();
        }
        const auto shown = MessageBox::takeShown();
        ASSERT_EQ(shown.size(), 1) << c.path.toStdString();
        EXPECT_EQ(shown[0].icon, QMessageBox::Critical);
        EXPECT_TRUE(shown[0].text.contains(QLatin1String(c.says))) << shown[0].text.toStdString();
        EXPECT_EQ(rowsOf(control<UsageGrid>(form, "dbgReciveData")), 0);
        EXPECT_TRUE(form.PageControl1Changing());
        EXPECT_TRUE(control<QPushButton>(form.periodBar(), "Button2")->isEnabled());
    }
    // The lock was given back each time: the server still takes records.
    f.reg.WriteSettingString("DatabasePath", f.server.databasePath());
    f.send(3, 1);
    ASSERT_TRUE(f.server.waitForRows(4, 5000));
    form.Button2Click();
    EXPECT_EQ(rowsOf(control<UsageGrid>(form, "dbgReciveData")), 4);
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
}

} // namespace
