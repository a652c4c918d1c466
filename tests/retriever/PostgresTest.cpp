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
#include <thread>

using namespace qmk;
using namespace qmk::test;

namespace {

// Delivers frames to the server at port as an agent does: sent again, whole, until they are
// acknowledged. False when that takes longer than deadlineMs.
bool deliver(quint16 port, const QList<QByteArray>& frames, int deadlineMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < deadlineMs) {
        TcpSocket s = connectTo(port);
        if (s.isOpen() && deliverFrames(s, frames, 30000, nullptr)) {
            return true;
        }
        QThread::msleep(100); // an agent's pause before it sends again
    }
    return false;
}

// Batches of numbered records from first on; user names differ in letter case from record to
// record, so that one user comes in under several spellings at once.
QList<QList<QByteArray>> batches(int first, int count, int size)
{
    QList<QList<QByteArray>> out;
    for (int b = 0; b < count; ++b) {
        QList<QByteArray> frames;
        for (int i = 0; i < size; ++i) {
            const int n = first + b * size + i;
            const QString user =
                (n % 2 ? QStringLiteral("user%1") : QStringLiteral("USER%1")).arg(n % 13);
            frames << numberedFrame(n, user, QStringLiteral("printer%1").arg(n % 5));
        }
        out << frames;
    }
    return out;
}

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
    const auto x = batches(0, 40, 5);
    const auto y = batches(200, 40, 5);
    std::atomic<int> failed{0};
    std::vector<std::thread> agents;
    for (int agent = 0; agent < 4; ++agent) {
        agents.emplace_back([&, agent] {
            const auto& mine = agent < 2 ? x : y;
            for (const QList<QByteArray>& frames : mine) {
                if (!deliver(ports[agent % 2], frames, 60000)) {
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
        const QList<QByteArray> batch = batches(0, 1, 3)[0];
        agent = std::thread([&] { delivered = deliver(port, batch, 60000); });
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
    const auto all = batches(0, 120, 5);
    std::atomic<int> failed{0};
    std::atomic<bool> done{false};
    std::thread agent([&] {
        for (const QList<QByteArray>& frames : all) {
            if (!deliver(port, frames, 90000)) {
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

} // namespace
