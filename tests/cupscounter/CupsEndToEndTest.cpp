// A job printed through a private cupsd becomes a row in the print database through the real
// qmkWatcher (with CUPS as its counter source), qmkAgent and qmkRetriever.

#include "PrivateCupsd.h"
#include "RetrieverHarness.h"
#include "shared/TdmRegistryCtl.h"
#include "shared/cupscounter/CupsCounter.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

using namespace qmk;
using namespace qmk::test;

namespace {

TEST(CupsEndToEnd, APrintedJobBecomesARecord)
{
    TempEnv env;
    PrivateCupsd cupsd;
    if (!cupsd.start()) {
        GTEST_SKIP() << "a private cupsd cannot start: " << cupsd.error().toStdString();
    }
    ASSERT_TRUE(cupsd.addQueue(QStringLiteral("office")));
    RetrieverProcess server(env);
    ASSERT_TRUE(server.start());
    const TdmRegistryCtl reg;
    QDir().mkpath(env.path(QStringLiteral("tmp")));
    reg.write(settings::AgentPath, programPath(QStringLiteral("qmkAgent")));
    reg.write(settings::IPAddress, QStringLiteral("127.0.0.1"));
    reg.write(settings::TempDir, env.path(QStringLiteral("tmp")));
    reg.write(settings::Interval, 300);
    reg.write(settings::MonitorTime, 1);
    reg.write(settings::FPVersion, cupscounter::kSourceVersion);
    reg.write(settings::FPKeyMain, cupscounter::kCounterKey);
    reg.write(settings::FPKeyPrint, cupscounter::kCounterKey);
    // A job from before the watcher first ran is history, not a new record.
    ASSERT_GT(cupsd.print(QStringLiteral("office"), cupsd.pdf(2)), 0);
    ASSERT_TRUE(cupsd.waitIdle());

    QProcess watcher;
    watcher.setProcessChannelMode(QProcess::ForwardedChannels);
    watcher.start(programPath(QStringLiteral("qmkWatcher")), {});
    ASSERT_TRUE(watcher.waitForStarted());
    // The first poll has adopted the history once the source's memory is there.
    ASSERT_TRUE(waitUntil(
        [&] {
            return !reg.readKey(HKEY_CURRENT_USER, cupscounter::kCounterKey, settings::CountedJobs)
                        .isEmpty();
        },
        20000));

    ASSERT_GT(cupsd.print(QStringLiteral("office"), cupsd.pdf(3),
                          {QStringLiteral("-n"), QStringLiteral("2"), QStringLiteral("-o"),
                           QStringLiteral("sides=two-sided-long-edge")}),
              0);
    ASSERT_TRUE(server.waitForRows(1, 20000));
    EXPECT_EQ(server.scalar(QStringLiteral("SELECT DocumentPages FROM tblPrintingData")), 8);
    EXPECT_EQ(server.scalar(QStringLiteral("SELECT SidesOfPaper FROM tblPrintingData")), 8);
    EXPECT_EQ(server.scalar(QStringLiteral("SELECT SheetsOfPaper FROM tblPrintingData")), 4);
    EXPECT_EQ(server.scalar(QStringLiteral("SELECT count(*) FROM tblPrintingMachineInfo"
                                           " WHERE PrinterName = 'office'")),
              1);
    EXPECT_EQ(server.scalar(QStringLiteral("SELECT count(*) FROM tblPrintingData")), 1);
    // A record of the second version: the cupsd keeps no documents here, so the pages and sides
    // are the most the job can have printed (the blank back of each copy among them).
    EXPECT_EQ(server.scalar(QStringLiteral("SELECT PagesExact FROM tblPrintingData")), 0);
    EXPECT_EQ(server.text(QStringLiteral("SELECT MediaSize FROM tblPrintingData")),
              QStringLiteral("Letter\n"));

    // Colour and paper asked for reach the row.
    ASSERT_GT(cupsd.print(QStringLiteral("office"), cupsd.pdf(2, true),
                          {QStringLiteral("-o"), QStringLiteral("media=A3"), QStringLiteral("-o"),
                           QStringLiteral("print-color-mode=color")}),
              0);
    ASSERT_TRUE(server.waitForRows(2, 20000));
    EXPECT_EQ(server.scalar(QStringLiteral("SELECT ColorPages FROM tblPrintingData"
                                           " WHERE MediaSize = 'A3'")),
              2);
    EXPECT_EQ(server.scalar(QStringLiteral("SELECT DocumentPages + 10 * SidesOfPaper"
                                           " + 100 * SheetsOfPaper + 1000 * PagesExact"
                                           " FROM tblPrintingData WHERE MediaSize = 'A3'")),
              1222);

    reg.write(settings::qmkWatchStop, settings::kStopRequested);
    EXPECT_TRUE(watcher.waitForFinished(10000));
}

} // namespace
