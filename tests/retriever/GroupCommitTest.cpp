// Group commit under kills: many agents at once, each record acknowledged only once it is
// durable; the server killed outright twice while they send. Every record is stored once and
// the totals stay exact, on either engine.

#include "RetrieverHarness.h"
#include "shared/db/PrintDatabase.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace qmk;
using namespace qmk::test;

namespace {

class GroupCommitKills : public ::testing::TestWithParam<Engine> {};

TEST_P(GroupCommitKills, ParallelAgentsLoseAndDoubleNothing)
{
    TempEnv env;
    RetrieverProcess server(env, GetParam());
    ASSERT_TRUE(server.start());
    constexpr int kAgents = 8, kBatches = 40, kSize = 3;
    std::atomic<int> failed{0};
    std::vector<std::thread> agents;
    for (int i = 0; i < kAgents; ++i) {
        agents.emplace_back([&, i] {
            // Each agent's records in the order it printed them, one to three a connection.
            for (const QList<QByteArray>& frames :
                 recordBatches(i * kBatches * kSize, kBatches, kSize)) {
                if (!deliverUntilAcknowledged(server.agentPort(), frames, 90000)) {
                    ++failed;
                }
            }
        });
    }
    for (const qint64 rows : {60, 180}) {
        ASSERT_TRUE(server.waitForRows(rows, 60000));
        server.process().kill();
        server.process().waitForFinished();
        ASSERT_TRUE(server.start());
    }
    for (std::thread& t : agents) {
        t.join();
    }
    EXPECT_EQ(failed, 0);
    const int records = kAgents * kBatches * kSize;
    EXPECT_EQ(server.rows(), records);
    EXPECT_EQ(server.scalar("SELECT count(DISTINCT dbDateTime) FROM tblPrintingData"), records);
    EXPECT_EQ(server.scalar("SELECT count(*) FROM tblUserInfo"), 13);
    PrintDatabase db(QStringLiteral("check"), server.databasePath());
    EXPECT_EQ(monthTotalsMismatches(db.database()), QStringList());
    EXPECT_EQ(server.stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(, GroupCommitKills, kEngines, engineName);

} // namespace
