// The collection server under trouble: descriptors and threads running out, slow and hostile
// connections, a database it cannot write, an unreadable settings store.

#include "RetrieverHarness.h"
#include "TcpState.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sqlite3.h>
#include <thread>

using namespace qmk;
using namespace qmk::test;

namespace {

qint64 rows(const RetrieverProcess& s)
{
    return s.scalar("SELECT count(*) FROM tblPrintingData");
}

// Sends one record per connection, records first .. first+count-1, from several threads at once.
void burst(const RetrieverProcess& server, int first, int count, int threads = 12)
{
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = first + t; i < first + count; i += threads) {
                server.sendAgent(numberedFrame(i));
            }
        });
    }
    for (auto& s : senders) {
        s.join();
    }
}

// The tasks (threads) the user runs now, so that a process limit leaves a known few more.
rlim_t tasksOfUser(uid_t uid)
{
    rlim_t tasks = 0;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!pid.front().isDigit() || !status.open(QIODevice::ReadOnly)) {
            continue;
        }
        bool mine = false;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Uid:")) {
                mine = line.simplified().split(' ').value(1).toUInt() == uid;
            } else if (mine && line.startsWith("Threads:")) {
                tasks += line.simplified().split(' ').value(1).toUInt();
            }
        }
    }
    return tasks;
}

// With 64 descriptors, a burst of one-record agents and a flood of idle connections: every
// record is stored, and the server serves again once the idle ones have timed out.
TEST(Trouble, DescriptorsRunningOutLoseNoRecord)
{
    TempEnv env;
    RetrieverProcess server(env);
    server.setLimit(RLIMIT_NOFILE, 64);
    server.captureErrors();
    ASSERT_TRUE(server.start(500));
    burst(server, 0, 400);
    EXPECT_TRUE(server.waitForRows(400, 60000)) << rows(server);

    std::vector<TcpSocket> idle;
    for (int i = 0; i < 40; ++i) {
        idle.push_back(connectTo(server.agentPort()));
    }
    server.sendAgent(numberedFrame(400));
    EXPECT_TRUE(server.waitForRows(401, 30000));
    idle.clear();
    burst(server, 401, 100);
    EXPECT_TRUE(server.waitForRows(501, 30000));
    EXPECT_EQ(rows(server), 501);
    EXPECT_EQ(server.stop(), 0);
    EXPECT_FALSE(server.errors().contains("dropped")) << server.errors().toStdString();
}

// A uid that no account and no running task has: the process limit of a server run under it
// counts that server's tasks alone (nobody's would count the test run's PostgreSQL servers too,
// which start and end backends meanwhile).
uid_t unusedUid()
{
    for (uid_t uid = 61000 + uid_t(getpid() % 2000);; ++uid) {
        if (getpwuid(uid) == nullptr && tasksOfUser(uid) == 0) {
            return uid;
        }
    }
}

// Threads for only two sessions at once: connections beyond wait for a thread, the server never
// ends, and every record is stored.
TEST(Trouble, ThreadsRunningOutNeverEndTheServer)
{
    TempEnv env;
    RetrieverProcess server(env);
    const uid_t own = unusedUid();
    const bool apart = server.runUnprivileged(own);
    // The main thread, the two listeners' threads and the writer, and two sessions.
    server.setLimit(RLIMIT_NPROC, tasksOfUser(apart ? own : getuid()) + 6);
    server.captureErrors();
    ASSERT_TRUE(server.start(2000));
    burst(server, 0, 60);
    EXPECT_TRUE(server.waitForRows(60, 60000)) << rows(server);
    EXPECT_EQ(server.process().state(), QProcess::Running);
    EXPECT_EQ(server.stop(), 0);
    EXPECT_TRUE(server.errors().contains("cannot start a session thread"))
        << server.errors().toStdString();
}

// A connection that trickles or falls silent inside a frame holds no one else's records out;
// its own record is stored once complete.
TEST(Trouble, SlowAgentHoldsNoOneElsesRecords)
{
    TempEnv env;
    RetrieverProcess server(env);
    ASSERT_TRUE(server.start(30000));
    const QByteArray slow = numberedFrame(1, QStringLiteral("slow"));
    const TcpSocket a = connectTo(server.agentPort());
    a.sendAll(slow.left(1));
    const TcpSocket silent = connectTo(server.agentPort());
    // Both connections in the server, the slow one's first byte read.
    ASSERT_TRUE(waitUntilServed(server.agentPort(), 2, 0));
    ASSERT_TRUE(waitUntilServed(server.agentPort(), 1, 1));
    server.sendAgent(numberedFrame(2, QStringLiteral("quick")));
    EXPECT_TRUE(server.waitForRows(1, 5000));
    a.sendAll(slow.mid(1));
    EXPECT_TRUE(server.waitForRows(2, 5000));
}

// An open frame is dropped past its cap and reported; lone ETX bytes by the hundred thousand
// add one empty user and printer, and the records after them are stored.
TEST(Trouble, OverlongFramesAndLoneEtxBytes)
{
    TempEnv env;
    RetrieverProcess server(env);
    server.captureErrors();
    ASSERT_TRUE(server.start());
    const TcpSocket a = connectTo(server.agentPort());
    a.sendAll(numberedFrame(1, QStringLiteral("long")).left(128) + QByteArray(4 << 20, 'x') +
              "\x03" + numberedFrame(2));
    EXPECT_TRUE(server.waitForRows(1, 20000));
    a.sendAll(QByteArray(100000, '\x03') + numberedFrame(3));
    EXPECT_TRUE(server.waitForRows(2, 20000));
    EXPECT_EQ(server.scalar("SELECT count(*) FROM tblUserInfo WHERE UserName = ''"), 1);
    EXPECT_EQ(server.stop(), 0);
    const QString errors = server.errors();
    EXPECT_TRUE(errors.contains("record dropped (frame longer than 16384 bytes): user \"long\""))
        << errors.toStdString();
    EXPECT_EQ(errors.count("record dropped"), 1) << errors.toStdString();
}

TEST(Trouble, DatabaseThatCannotBeWrittenIsRefusedAtStart)
{
    TempEnv env;
    RetrieverProcess server(env);
    server.runUnprivileged();
    server.captureErrors();
    ASSERT_TRUE(QFile::setPermissions(server.databasePath(),
                                      QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    EXPECT_FALSE(server.start());
    server.process().waitForFinished(10000);
    EXPECT_EQ(server.process().state(), QProcess::NotRunning);
    EXPECT_EQ(server.process().exitCode(), 1);
    EXPECT_TRUE(server.errors().contains("The print database " + server.databasePath() +
                                         " cannot be written"))
        << server.errors().toStdString();
}

// Another writer holds the file far past the busy timeout: the records wait and are written
// once it lets go; those still waiting when the service stops are reported one by one.
TEST(Trouble, OutsideWriterDelaysRecordsAndLosesNone)
{
    TempEnv env;
    RetrieverProcess server(env);
    server.captureErrors();
    qputenv("QMK_DB_BUSY_TIMEOUT_MS", "100");
    const bool started = server.start();
    qunsetenv("QMK_DB_BUSY_TIMEOUT_MS");
    ASSERT_TRUE(started);

    sqlite3* outside = nullptr;
    ASSERT_EQ(sqlite3_open(server.databasePath().toUtf8().constData(), &outside), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(outside, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    server.sendAgent(numberedFrame(1) + numberedFrame(2) + numberedFrame(3));
    EXPECT_TRUE(waitUntil([&] { return server.errors().contains("trying again"); }, 10000));
    // A sleep on purpose: the writer holds on past many busy timeouts; the records wait.
    QThread::msleep(1000);
    EXPECT_EQ(rows(server), 0);
    ASSERT_EQ(sqlite3_exec(outside, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_TRUE(server.waitForRows(3, 10000));

    ASSERT_EQ(sqlite3_exec(outside, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Stopped once the server holds the record and waits to store it.
    const auto retries = [&] { return server.errors().count(QStringLiteral("trying again")); };
    const qsizetype before = retries();
    server.sendAgent(agentFrame("202612141200000000", 1, 1, 1, "P9", "u9", "PC"));
    EXPECT_TRUE(waitUntil([&] { return retries() > before; }, 10000));
    EXPECT_EQ(server.stop(), 0);
    sqlite3_exec(outside, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(outside);
    EXPECT_EQ(rows(server), 3);
    EXPECT_TRUE(server.errors().contains("record dropped (the service stopped): user \"u9\", "
                                         "printer \"P9\", time stamp \"202612141200000000\""))
        << server.errors().toStdString();
}

TEST(Trouble, CorruptSettingsStoreIsReportedAsUnreadable)
{
    TempEnv env;
    QFile store(env.path(QStringLiteral("machine.db")));
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    store.write(QByteArray(8192, 'x'));
    store.close();
    const auto r = runProgram(QStringLiteral("qmkRetriever"), {}, 10000);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains("The settings store " + store.fileName() + " cannot be read"))
        << r.err.toStdString();
}

} // namespace
