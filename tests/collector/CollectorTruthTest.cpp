// What the print server path stores against what was printed: real PDFs (A4 and A3) through a
// private cupsd's filtering queue that keeps its jobs' files, with copies, several pages a side,
// two sides, page ranges and sets, colour and paper asked for, each as a user of its own; every
// stored row of a real qmkRetriever, on both engines, against the pages, sides and sheets a
// reader counts on paper.

#include "PrintedCases.h"
#include "PrivateCupsd.h"
#include "RetrieverHarness.h"
#include "TestSupport.h"
#include "collector/Collector.h"
#include "shared/PrintRecord.h"
#include "shared/TdmRegistryCtl.h"
#include "shared/db/PrintDatabase.h"
#include "shared/usage/PaperUse.h"

#include <QMap>

#include <gtest/gtest.h>

using namespace qmk;
using namespace qmk::test;

namespace {

using test::kPrinted;
using test::Printed;

class CollectorTruth : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(cupsd.start()) << cupsd.error().toStdString();
        ASSERT_TRUE(cupsd.addQueue(QStringLiteral("office")));
        const TdmRegistryCtl reg;
        reg.write(settings::IPAddress, QStringLiteral("127.0.0.1"));
        reg.write(settings::CollectorStateDir, env.path(QStringLiteral("state")));
        ASSERT_TRUE(server.start());
    }

    TempEnv env;
    PrivateCupsd cupsd{0, {}, "PreserveJobFiles Yes"};
    RetrieverProcess server{env, GetParam()};
};

} // namespace

TEST_P(CollectorTruth, StoredRowsAreWhatWasPrinted)
{
    ASSERT_EQ(runProgram("qmkPrintServerCollector", {"--once"}).exitCode, 0); // first run
    for (const Printed& p : kPrinted) {
        ASSERT_GT(cupsd.print(QStringLiteral("office"), cupsd.pdf(p.documentPages, p.a3), p.options,
                              QString::fromLatin1(p.user)),
                  0)
            << p.user;
    }
    ASSERT_TRUE(cupsd.waitIdle(60000));
    const auto r = runProgram("qmkPrintServerCollector", {"--once"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    for (const Printed& p : kPrinted) {
        SCOPED_TRACE(p.user);
        EXPECT_EQ(server.text(
                      QStringLiteral(
                          "SELECT d.DocumentPages, d.SidesOfPaper, d.SheetsOfPaper, d.ColorPages,"
                          " d.MediaSize, d.PagesExact FROM tblPrintingData d JOIN tblUserInfo u ON"
                          " u.UserID = d.UserID WHERE u.UserName = '%1'")
                          .arg(QLatin1String(p.user))),
                  QStringLiteral("%1|%2|%3|%4|%5|1\n")
                      .arg(p.pages)
                      .arg(p.sides)
                      .arg(p.sheets)
                      .arg(p.color)
                      .arg(QLatin1String(p.paper)));
    }
    // The read side's colour and paper of the period: the table's jobs summed by paper.
    QMap<QString, PaperUse> byPaper;
    for (const Printed& p : kPrinted) {
        PaperUse& u = byPaper[QLatin1String(p.paper)];
        u.mediaSize = QLatin1String(p.paper);
        u.jobs += 1;
        u.pages += p.pages;
        u.sides += p.sides;
        u.sheets += p.sheets;
        u.colorPages += p.color;
        u.colorJobs += 1;
        u.colorToldPages += p.pages;
    }
    {
        PrintDatabase db(QStringLiteral("truth"), server.databasePath(),
                         PrintDatabase::Access::ReadOnly);
        const QDateTime now = QDateTime::currentDateTime();
        EXPECT_EQ(readPaperUse(db.database(), {now.addYears(-1), now.addYears(1)}),
                  byPaper.values());
    }
    // The paper totals hold what the rows hold.
    EXPECT_EQ(server.text("SELECT MediaSize, SUM(Jobs), SUM(DocumentPages), SUM(SidesOfPaper),"
                          " SUM(SheetsOfPaper), SUM(ColorPages) FROM tblMonthPaper"
                          " GROUP BY MediaSize ORDER BY MediaSize"),
              server.text("SELECT MediaSize, COUNT(*), SUM(DocumentPages), SUM(SidesOfPaper),"
                          " SUM(SheetsOfPaper), SUM(ColorPages) FROM tblPrintingData"
                          " GROUP BY MediaSize ORDER BY MediaSize"));
}

INSTANTIATE_TEST_SUITE_P(Engines, CollectorTruth, kEngines, engineName);

// Without the document (cupsd keeps no job files), what CUPS counted alone: the sheets exact, the
// pages and sides the most the job can have printed, marked as such; a job whose count cannot be
// unsure stays exact.
TEST(CollectorTruthWithoutDocuments, PagesAreABoundAndSaySo)
{
    TempEnv env;
    PrivateCupsd cupsd;
    ASSERT_TRUE(cupsd.start()) << cupsd.error().toStdString();
    ASSERT_TRUE(cupsd.addQueue(QStringLiteral("office")));
    collector::Collector c(std::nullopt, QString(), QStringLiteral("printsrv"));
    ASSERT_EQ(c.poll().outcome, collector::PollResult::Outcome::Adopted);
    ASSERT_GT(cupsd.print(QStringLiteral("office"), cupsd.pdf(3),
                          {"-n", "2", "-o", "sides=two-sided-long-edge"}, QStringLiteral("bound")),
              0);
    ASSERT_GT(
        cupsd.print(QStringLiteral("office"), cupsd.pdf(3), {"-n", "2"}, QStringLiteral("exact")),
        0);
    ASSERT_TRUE(cupsd.waitIdle());
    ASSERT_EQ(c.poll().records, 2);
    QStringList got;
    for (const collector::PendingRecord& p : c.state()->pending) {
        const record::Decoded d = record::decode(p.record);
        got << QStringLiteral("%1 %2/%3/%4 %5")
                   .arg(d.userName)
                   .arg(d.documentPages)
                   .arg(d.sidesOfPaper)
                   .arg(d.sheetsOfPaper)
                   .arg(QLatin1String(d.extension.pagesExact.value() ? "exact" : "at most"));
    }
    got.sort();
    EXPECT_EQ(got, QStringList({"bound 8/8/4 at most", "exact 6/6/6 exact"}));
}
