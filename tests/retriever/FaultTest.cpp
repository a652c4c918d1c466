// The collection server under faults and load: killed mid-stream, fed garbage, many agents.

#include "RetrieverHarness.h"
#include "shared/ConsoleLockClient.h"
#include "shared/TdmRegistryCtl.h"
#include "shared/db/PrintDatabase.h"

#include <QSqlQuery>

#include <QRandomGenerator>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>

using namespace qmk;
using namespace qmk::test;

namespace {

qint64 rows(const RetrieverProcess& s)
{
    return s.scalar("SELECT count(*) FROM tblPrintingData");
}

// Gives the first line of SQLite's own check, which is "ok" for a sound file and otherwise
// describes a fault. It opens the database file directly, so it needs no running server.
QString integrity(const RetrieverProcess& s)
{
    PrintDatabase db("integrity", s.databasePath());
    QSqlQuery q(db.database());
    const QString result =
        q.exec("PRAGMA integrity_check") && q.next() ? q.value(0).toString() : QString("no answer");
    q = QSqlQuery();
    return result;
}

TEST(Faults, KilledMidStreamLosesNoCommittedRow)
{
    TempEnv env;
    RetrieverProcess server(env);
    ASSERT_TRUE(server.start());
    std::atomic<bool> stop{false};
    std::thread agent([&] {
        const TcpSocket s = connectTo(server.agentPort());
        // The limit lies far above the 300 rows waited for, so the agent is normally still sending
        // when the kill comes. A failed send or the stop flag ends the loop, and either way the
        // thread can be joined.
        for (int i = 0; i < 100000 && !stop; ++i) {
            if (!s.sendAll(numberedFrame(i))) {
                break;
            }
        }
    });
    ASSERT_TRUE(server.waitForRows(300, 60000));
    server.process().kill(); // SIGKILL in the middle of the stream
    server.process().waitForFinished();
    stop = true;
    agent.join();

    // Counted while no server runs, so this is what the killed process had committed; the restart
    // below must neither lose nor add to it.
    const qint64 committed = rows(server);
    EXPECT_GE(committed, 300);
    EXPECT_EQ(integrity(server), "ok");
    // Every committed row is whole: its user and printer exist.
    EXPECT_EQ(server.scalar("SELECT count(*) FROM tblPrintingData d JOIN tblUserInfo u"
                            " ON u.UserID = d.UserID JOIN tblPrintingMachineInfo p"
                            " ON p.PrinterID = d.PrinterID"),
              committed);

    ASSERT_TRUE(server.start());
    EXPECT_EQ(rows(server), committed);
    // The stream used numbers below 100000, so this record cannot repeat one of them.
    server.sendAgent(numberedFrame(1000000));
    EXPECT_TRUE(server.waitForRows(committed + 1));
    EXPECT_EQ(server.stop(), 0);
}

TEST(Faults, GarbageHalfFramesAndAbruptDisconnectsNeverCrashIt)
{
    TempEnv env;
    RetrieverProcess server(env);
    ASSERT_TRUE(server.start(500));
    QRandomGenerator rng(20261214);
    for (int c = 0; c < 60; ++c) {
        TcpSocket s = connectTo(server.agentPort());
        QByteArray junk(rng.bounded(1, 3000), '\0');
        for (char& b : junk) {
            const int r = rng.bounded(10);
            b = r == 0 ? '\x02' : r == 1 ? '\x03' : char(rng.bounded(256));
        }
        if (c % 3 == 0) {
            junk += numberedFrame(c).left(rng.bounded(1, 160)); // a half frame at the end
        }
        s.sendAll(junk);
        if (c % 2 == 0) {
            const linger reset{1, 0}; // close with a reset instead of an orderly end
            setsockopt(s.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        s.close();
        // Console connections cut off in every state.
        TcpSocket console = connectTo(server.consolePort());
        console.sendAll(c % 2 ? QByteArray("DBREAD\n") : junk.left(20));
        console.close();
    }
    const qint64 before = rows(server);
    server.sendAgent(agentFrame("202612141200000000", 1, 1, 1, "after", "after", "PC"));
    EXPECT_TRUE(server.waitUntilIdle());
    EXPECT_TRUE(waitUntil(
        [&] {
            return server.scalar("SELECT count(*) FROM tblPrintingData d JOIN tblUserInfo u"
                                 " ON u.UserID = d.UserID WHERE u.UserName = 'after'") == 1;
        },
        20000));
    EXPECT_GE(rows(server), before + 1);
    EXPECT_EQ(server.process().state(), QProcess::Running);
    EXPECT_EQ(server.stop(), 0);
    EXPECT_EQ(integrity(server), "ok");
}

// 200 agents of 50 records each at once, and a console taking the lock over and over. The
// agents stand for 200 computers, so the one loopback address may have as many sessions.
TEST(Load, TwoHundredAgentsAndABusyConsoleStoreExactlyEveryRecord)
{
    TempEnv env;
    RetrieverProcess server(env);
    TdmRegistryCtl().write(settings::MaxSessionsPerAddress, 200);
    ASSERT_TRUE(server.start());
    std::atomic<bool> agentsDone{false};
    std::atomic<int> consoleTurns{0};
    std::thread console([&] {
        ConsoleLockClient client(server.consolePort());
        while (!agentsDone) {
            // The temporary guard lives only until the condition has been evaluated, so each turn
            // takes the lock and gives it back at once.
            if (!ConsoleLock(client).granted()) {
                return;
            }
            ++consoleTurns;
        }
    });
    std::vector<std::thread> agents;
    for (int a = 0; a < 200; ++a) {
        // The agent's number is captured by value because the loop goes on changing it while the
        // threads run.
        agents.emplace_back([&, a] {
            QByteArray frames;
            for (int i = 0; i < 50; ++i) {
                // Numbers do not overlap between agents: agent 3 sends 150 to 199, and the last
                // record of agent 199 is 9999.
                frames += numberedFrame(a * 50 + i, QStringLiteral("user%1").arg(a % 17),
                                        QStringLiteral("printer%1").arg(a % 5));
            }
            server.sendAgent(frames);
        });
    }
    for (auto& t : agents) {
        t.join();
    }
    EXPECT_TRUE(server.waitForRows(10000, 240000));
    // Set only after the wait for the rows, so the console competes for the lock during the whole
    // load.
    agentsDone = true;
    console.join();
    EXPECT_TRUE(server.waitUntilIdle());
    EXPECT_EQ(rows(server), 10000);
    // 200 agents share the names user0 to user16 and printer0 to printer4, so agents that bring
    // the same new name at once must still end up with a single row for it.
    EXPECT_EQ(server.scalar("SELECT count(*) FROM tblUserInfo"), 17);
    EXPECT_EQ(server.scalar("SELECT count(*) FROM tblPrintingMachineInfo"), 5);
    EXPECT_GT(consoleTurns.load(), 0);
}

} // namespace
