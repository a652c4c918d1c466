// Collection servers on one PostgreSQL database: two sites receiving the same records at once,
// connections the database ends, servers killed and restarted. Every record is stored once and
// the month totals stay exact.

#include "RetrieverHarness.h"
#include "TcpState.h"
#include "shared/ConsoleLockClient.h"
#include "shared/RecordDelivery.h"
#include "shared/db/PrintDatabase.h"

#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <signal.h>
#include <thread>

using namespace qmk;
using namespace qmk::test;

namespace {

class PostgreSqlServers : public ::testing::Test {
protected:
    // Checks the database after all records of [0, records) were delivered.
    void expectEveryRecordOnce(const RetrieverProcess& server, int records)
    {
        EXPECT_EQ(server.rows(), records);
        EXPECT_EQ(server.scalar("SELECT count(DISTINCT dbDateTime) FROM tblPrintingData"), records);
        EXPECT_EQ(server.scalar("SELECT count(*) FROM tblUserInfo"), 13);
        EXPECT_EQ(server.scalar("SELECT count(*) FROM tblPrintingMachineInfo"), 5);
        qint64 pages = 0;
        for (int n = 0; n < records; ++n) {
            pages += 1 + n % 5;
        }
        EXPECT_EQ(server.scalar("SELECT SUM(DocumentPages) FROM tblMonthUser"), pages);
        EXPECT_EQ(server.text("SELECT 'kept' FROM tblPrintingData d LEFT JOIN tblUserInfo u"
                              " ON u.UserID = d.UserID WHERE u.UserID IS NULL LIMIT 1"),
                  QString());
        PrintDatabase db(QStringLiteral("check"), server.databasePath());
        EXPECT_EQ(monthTotalsMismatches(db.database()), QStringList());
    }

    TempEnv siteA;
    RetrieverProcess a{siteA, Engine::PostgreSQL};
};

// Two servers on one database, each record sent to both at the same moment by two agents:
// one row per record, one row and key per user and printer.
TEST_F(PostgreSqlServers, TwoSitesStoreEveryRecordOnce)
{
    ASSERT_TRUE(a.start());
    TempEnv siteB;
    RetrieverProcess b(siteB, a.databasePath());
    ASSERT_TRUE(b.start());
    const quint16 ports[] = {a.agentPort(), b.agentPort()};
    const auto x = recordBatches(0, 40, 5);
    const auto y = recordBatches(200, 40, 5);
    std::atomic<int> failed{0};
    std::vector<std::thread> agents;
    for (int agent = 0; agent < 4; ++agent) {
        agents.emplace_back([&, agent] {
            const auto& mine = agent < 2 ? x : y;
            for (const QList<QByteArray>& frames : mine) {
                if (!deliverUntilAcknowledged(ports[agent % 2], frames, 60000)) {
                    ++failed;
                }
            }
        });
    }
    for (std::thread& t : agents) {
        t.join();
    }
    EXPECT_EQ(failed, 0);
    expectEveryRecordOnce(a, 400);
    EXPECT_EQ(a.stop(), 0);
    EXPECT_EQ(b.stop(), 0);
}

// A console lock taken at one site holds off the other site's writes until it is given back.
TEST_F(PostgreSqlServers, AConsoleLockHoldsOffEveryServer)
{
    ASSERT_TRUE(a.start());
    TempEnv siteB;
    RetrieverProcess b(siteB, a.databasePath());
    ASSERT_TRUE(b.start());
    const quint16 port = b.agentPort();
    std::atomic<bool> delivered{false};
    std::thread agent;
    {
        ConsoleLockClient console(a.consolePort());
        ConsoleLock lock(console);
        ASSERT_TRUE(lock.granted());
        const QList<QByteArray> batch = recordBatches(0, 1, 3)[0];
        agent = std::thread([&] { delivered = deliverUntilAcknowledged(port, batch, 60000); });
        // The first records read by the other site's server, which holds them behind the lock.
        EXPECT_TRUE(waitUntilServed(port, 1, 1));
        EXPECT_EQ(a.rows(), 0);
        EXPECT_FALSE(delivered);
    }
    agent.join();
    EXPECT_TRUE(delivered);
    EXPECT_EQ(a.rows(), 3);
}

// Connections ended by the database in mid-session and a server killed and restarted while an
// agent keeps sending: the agent sends again what was not acknowledged, the server connects
// again by itself, nothing is lost or doubled.
TEST_F(PostgreSqlServers, LostConnectionsAndRestartsLoseAndDoubleNothing)
{
    ASSERT_TRUE(a.start());
    const quint16 port = a.agentPort();
    const auto all = recordBatches(0, 120, 5);
    std::atomic<int> failed{0};
    std::atomic<bool> done{false};
    std::thread agent([&] {
        for (const QList<QByteArray>& frames : all) {
            if (!deliverUntilAcknowledged(port, frames, 90000)) {
                ++failed;
            }
        }
        done = true;
    });
    const QString terminate =
        QStringLiteral("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE"
                       " datname = current_database() AND pid <> pg_backend_pid()");
    qint64 ended = 0; // connections ended, the server's program-wide one among them
    for (int round = 1; round <= 3 && !done; ++round) {
        EXPECT_TRUE(a.waitForRows(round * 100, 60000));
        ended += a.scalar(terminate);
    }
    // Killed outright while sessions run, then started again on the same ports.
    EXPECT_TRUE(a.waitForRows(400, 60000));
    a.process().kill();
    a.process().waitForFinished();
    ASSERT_TRUE(a.start());
    EXPECT_TRUE(a.waitForRows(450, 60000));
    ended += a.scalar(terminate);
    agent.join();
    EXPECT_GT(ended, 0);
    EXPECT_EQ(failed, 0);
    ASSERT_TRUE(a.waitUntilIdle());
    expectEveryRecordOnce(a, 600);
}

// A frozen server (SIGSTOP: a paused machine, a hung process) holds the others off for no
// longer than the writers' lease: the database ends its idle transaction and its locks go.
class FrozenServer : public PostgreSqlServers {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(a.start());
        ASSERT_TRUE(b.start());
    }
    void TearDown() override { thaw(); }
    // b stands still: its site's environment is the current one, so that a console lock
    // client reaches b.
    void freeze() { ::kill(pid_t(b.process().processId()), SIGSTOP); }
    void thaw() { ::kill(pid_t(b.process().processId()), SIGCONT); }
    // Records of the same users and printers as b's go to a and are stored while b stands
    // still, within a few leases.
    void expectTheOtherStores(int first)
    {
        QElapsedTimer waited;
        waited.start();
        EXPECT_TRUE(deliverUntilAcknowledged(a.agentPort(), recordBatches(first, 1, 5)[0], 30000));
        EXPECT_LT(waited.elapsed(), 6 * kLeaseMs);
    }
    static constexpr int kLeaseMs = 2000;
    ScopedEnv lease{"QMK_DB_LEASE_MS", QByteArray::number(kLeaseMs)};
    TempEnv siteB;
    RetrieverProcess b{siteB, a.databasePath()};
};

TEST_F(FrozenServer, AConsoleLockHolderHoldsNoOneOffForLong)
{
    ConsoleLockClient console(b.consolePort());
    ConsoleLock lock(console);
    ASSERT_TRUE(lock.granted());
    freeze();
    expectTheOtherStores(0);
    thaw();
    EXPECT_EQ(a.rows(), 5);
}

TEST_F(FrozenServer, AWriterHoldsNoOneOffForLongAndItsWorkIsDoneAgain)
{
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0}, failed{0};
    std::thread agent([&] {
        for (int n = 1000; !stop; n += 20) {
            if (!deliverUntilAcknowledged(b.agentPort(), recordBatches(n, 1, 20)[0], 60000)) {
                ++failed;
            }
            sent += 20;
        }
    });
    // Frozen inside a write transaction: its session waits, idle, in the database.
    const QString idle = QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname ="
                                        " current_database() AND state = 'idle in transaction'");
    bool inTransaction = false;
    for (int attempt = 0; attempt < 200 && !inTransaction; ++attempt) {
        ASSERT_TRUE(b.waitForRows(20, 60000));
        freeze();
        QThread::msleep(50);
        inTransaction = a.scalar(idle) > 0;
        if (!inTransaction) {
            thaw();
        }
    }
    ASSERT_TRUE(inTransaction);
    expectTheOtherStores(0);
    thaw();
    stop = true;
    agent.join();
    EXPECT_EQ(failed, 0);
    // The frozen server's transaction was rolled back; its agent sent again what was not
    // acknowledged: every record once, the totals exact.
    EXPECT_EQ(a.rows(), sent + 5);
    EXPECT_EQ(a.scalar("SELECT count(DISTINCT dbDateTime) FROM tblPrintingData"), sent + 5);
    PrintDatabase db(QStringLiteral("check"), a.databasePath());
    EXPECT_EQ(monthTotalsMismatches(db.database()), QStringList());
}

} // namespace
