// Counters written to the user store, a real qmkWatcher and qmkAgent and qmkRetriever: the print
// records reach the database; qmkWatcherStop ends the watcher.

#include "RetrieverHarness.h"
#include "shared/TdmRegistryCtl.h"
#include "stoputil/WatcherStopForm.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

using namespace qmk;
using namespace qmk::test;

namespace {

// The page and sheet totals lie under this key and the printer's name under the one built from it
// below, so the two are given to the watcher separately as FPKeyMain and FPKeyPrint.
const QString kSource = QStringLiteral("SOFTWARE\\FinePrint Software\\FinePrint5");
const QString kPrinterKey = kSource + QStringLiteral("\\FinePrinters\\FinePrint");

// The retriever runs first and all settings are written before the watcher starts, so that its
// first tick already finds a server, an agent and a counter source.
TEST(Watcher, CountersBecomeRowsAndTheStopUtilityEndsIt)
{
    TempEnv env;
    RetrieverProcess server(env);
    ASSERT_TRUE(server.start());
    const TdmRegistryCtl reg;
    QDir().mkpath(env.path("tmp"));
    reg.write(settings::AgentPath, programPath("qmkAgent"));
    reg.write(settings::IPAddress, "127.0.0.1");
    reg.write(settings::TempDir, env.path("tmp"));
    reg.write(settings::Interval, 300);
    // A tick each second keeps the waits for rows short.
    reg.write(settings::MonitorTime, 1);
    reg.write(settings::FPKeyMain, kSource);
    reg.write(settings::FPKeyPrint, kPrinterKey);
    reg.write(settings::qmkWatchStop, 2); // left from an earlier stop

    // The counter source: played with the settings tool, as a person would.
    auto counters = [&](int pages, int sheets, const QString& printer) {
        EXPECT_EQ(
            runProgram("qmkreg", {"set", "user", kPrinterKey, "PrinterName", "--string", printer})
                .exitCode,
            0);
        EXPECT_EQ(runProgram("qmkreg", {"set", "user", kSource, "SheetsPrinted", "--int",
                                        QString::number(sheets)})
                      .exitCode,
                  0);
        // The pages are written last, so a tick that falls between these writes and sees the new
        // page total finds the printer and the sheets already in place.
        EXPECT_EQ(runProgram("qmkreg", {"set", "user", kSource, "PagesPrinted", "--int",
                                        QString::number(pages)})
                      .exitCode,
                  0);
    };
    counters(0, 0, "");
    // The baseline equals the source's total of zero pages, so nothing counts as printed before
    // the first job.
    reg.WriteKeyInteger(HKEY_CURRENT_USER, kSettingsKey, "PagesPrinted", 0);

    QProcess watcher;
    watcher.setProcessChannelMode(QProcess::ForwardedChannels);
    watcher.start(programPath("qmkWatcher"), {});
    ASSERT_TRUE(watcher.waitForStarted());

    counters(4, 2, "経理部 複合機");
    // Waiting for the row before raising the counters again keeps the two jobs apart; otherwise
    // one tick could see both as a single job of 10 pages.
    ASSERT_TRUE(server.waitForRows(1, 20000));
    // These are running totals. The second record must hold the difference, 10 - 4 = 6 pages and 5
    // - 2 = 3 sheets; if totals were recorded, the sums below would be 14 and 7 instead of 10 and
    // 5.
    counters(10, 5, "Printer B");
    ASSERT_TRUE(server.waitForRows(2, 20000));
    EXPECT_EQ(server.scalar("SELECT sum(DocumentPages) FROM tblPrintingData"), 10);
    EXPECT_EQ(server.scalar("SELECT sum(SheetsOfPaper) FROM tblPrintingData"), 5);
    // Also shows that a Japanese printer name survives the whole way into the database.
    EXPECT_EQ(server.scalar("SELECT count(*) FROM tblPrintingMachineInfo WHERE PrinterName IN"
                            " ('経理部 複合機', 'Printer B')"),
              2);
    // The baseline has moved up to the counted total, so those pages are not counted again.
    EXPECT_EQ(reg.ReadKeyInteger(HKEY_CURRENT_USER, kSettingsKey, "PagesPrinted"), 10);

    const auto stop = runProgram("qmkWatcherStop", {}, 20000);
    EXPECT_EQ(stop.exitCode, 0);
    EXPECT_TRUE(watcher.waitForFinished(10000));
    EXPECT_EQ(watcher.exitCode(), 0);
    // The stop utility puts 1 here and the watcher answers with 2, so this is a new answer and not
    // the one written at the start.
    EXPECT_EQ(reg.read(settings::qmkWatchStop), 2);
}

TEST(WatcherStop, WaitsForTheAnswerAndThenCloses)
{
    TempEnv env;
    const TdmRegistryCtl reg;
    reg.write(settings::qmkWatchStop, 2); // an old answer is never taken for a new one
    watcherstop::TForm1 form;
    form.FormCreate();
    EXPECT_EQ(form.windowTitle(), "qmkWatcherを終了");
    EXPECT_EQ(form.size(), QSize(460, 132));
    auto* Label1 = control<QLabel>(form, "Label1");
    EXPECT_EQ(Label1->text(), "qmkWatcherを終了します。");
    EXPECT_EQ(reg.read(settings::qmkWatchStop), 1);
    auto* Timer1 = control<QTimer>(form, "Timer1");
    EXPECT_EQ(Timer1->interval(), 1000);
    EXPECT_TRUE(Timer1->isActive());

    form.Timer1Timer(); // no answer yet
    EXPECT_EQ(Label1->text(), "qmkWatcherを終了します。");
    EXPECT_TRUE(Timer1->isActive());
    EXPECT_FALSE(control<QTimer>(form, "Timer2")->isActive());

    reg.write(settings::qmkWatchStop, 2);
    form.Timer1Timer();
    EXPECT_EQ(Label1->text(), "qmkWatcherは終了しました。");
    EXPECT_FALSE(Timer1->isActive());
    EXPECT_TRUE(control<QTimer>(form, "Timer2")->isActive());
    form.show();
    form.Timer2Timer();
    EXPECT_FALSE(form.isVisible());
}

} // namespace
