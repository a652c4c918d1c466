// The collector's records of the second version against a collection server that knows only the
// first: QMK_OLD_BUILD names the build folder of such a qmkRetriever (and its qmkmkdb, which makes
// a database of its schema version). Every job is stored once, with the first version's fields,
// also when the collector sends its records again.

#include "PrintedCases.h"
#include "PrivateCupsd.h"
#include "RetrieverHarness.h"
#include "TestSupport.h"
#include "shared/TdmRegistryCtl.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace qmk;
using namespace qmk::test;

TEST(OldServer, StoresTheNewRecordsOnceWithTheFirstVersionsFields)
{
    const QString old = qEnvironmentVariable("QMK_OLD_BUILD");
    if (old.isEmpty()) {
        GTEST_SKIP() << "QMK_OLD_BUILD names no build of an older qmkRetriever";
    }
    TempEnv env;
    const QString database = env.path(QStringLiteral("old.mdb"));
    ASSERT_EQ(
        QProcess::execute(old + QStringLiteral("/bin/qmkmkdb"),
                          {QStringLiteral(QMK_SOURCE_DIR "/shared/db/qmkDatabase.sql"), database}),
        0);
    RetrieverProcess server(env, database);
    server.setProgram(old + QStringLiteral("/bin/qmkRetriever"));
    ASSERT_TRUE(server.start());
    PrivateCupsd cupsd(0, {}, "PreserveJobFiles Yes");
    ASSERT_TRUE(cupsd.start()) << cupsd.error().toStdString();
    ASSERT_TRUE(cupsd.addQueue(QStringLiteral("office")));
    const TdmRegistryCtl reg;
    reg.write(settings::IPAddress, QStringLiteral("127.0.0.1"));
    reg.write(settings::CollectorStateDir, env.path(QStringLiteral("state")));
    ASSERT_EQ(runProgram("qmkPrintServerCollector", {"--once"}).exitCode, 0); // first run
    QString expected;
    for (const Printed& p : kPrinted) {
        ASSERT_GT(cupsd.print(QStringLiteral("office"), cupsd.pdf(p.documentPages, p.a3), p.options,
                              QString::fromLatin1(p.user)),
                  0);
        expected += QStringLiteral("%1|%2|%3|%4\n")
                        .arg(QLatin1String(p.user))
                        .arg(p.pages)
                        .arg(p.sides)
                        .arg(p.sheets);
    }
    ASSERT_TRUE(cupsd.waitIdle(60000));
    {
        // Acknowledged, then killed before the collector wrote that down: all is sent again.
        ScopedEnv kill("QMK_COLLECTOR_KILL", "after-ack");
        EXPECT_EQ(runProgram("qmkPrintServerCollector", {"--once"}).exitCode, -1);
    }
    const auto r = runProgram("qmkPrintServerCollector", {"--once"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("0 records buffered")) << r.out.toStdString();
    ASSERT_TRUE(server.waitUntilIdle());
    EXPECT_EQ(server.text("SELECT u.UserName, d.DocumentPages, d.SidesOfPaper, d.SheetsOfPaper"
                          " FROM tblPrintingData d JOIN tblUserInfo u ON u.UserID = d.UserID"
                          " ORDER BY d.dbDateTime"),
              expected);
}
