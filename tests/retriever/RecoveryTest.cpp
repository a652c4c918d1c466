// The collection server recovers from database faults by itself, keeps every office's agents
// served while one address stalls its connections, and tells who else can reach its database.

#include "RetrieverHarness.h"
#include "TcpState.h"
#include "shared/RecordDelivery.h"
#include "shared/Settings.h"
#include "shared/TdmRegistryCtl.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>

using namespace qmk;
using namespace qmk::test;

namespace {

// A connection to the agent port from a given local address (127.0.0.2 stands for a second
// computer).
TcpSocket connectFrom(const char* address, quint16 port)
{
    TcpSocket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, address, &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(s.fd(), reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        return TcpSocket();
    }
    return s;
}

// Delivers the frames as an agent does; the acknowledgement decides.
bool deliver(quint16 port, const QList<QByteArray>& frames, int timeoutMs = 30000)
{
    TcpSocket s = connectTo(port);
    return s.isOpen() && deliverFrames(s, frames, timeoutMs, nullptr);
}

mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The database read-only until both sessions' records are in the server and it has failed to
// write them: they are stored once it is writable again, with no restart, and new agents are
// acknowledged.
TEST(Recovery, ReadOnlyDatabaseForAWhileRecoversByItself)
{
    TempEnv env;
    RetrieverProcess server(env);
    server.runUnprivileged();
    server.captureErrors();
    ASSERT_TRUE(server.start());
    const QString db = server.databasePath();
    const auto writable = QFile::permissions(db);
    ASSERT_TRUE(QFile::setPermissions(db, QFile::ReadOwner | QFile::ReadGroup));
    std::thread late([&] { EXPECT_TRUE(deliver(server.agentPort(), {numberedFrame(2)})); });
    server.sendAgent(numberedFrame(1));
    // Both sessions' records are in the server, and its writer has failed on them (it says so
    // once until it writes again).
    EXPECT_TRUE(waitUntilServed(server.agentPort(), 2, quint64(numberedFrame(1).size())));
    EXPECT_TRUE(waitUntil(
        [&] { return server.errors().contains(QStringLiteral("cannot write records now")); },
        20000))
        << server.errors().toStdString();
    EXPECT_EQ(server.rows(), 0);
    ASSERT_TRUE(QFile::setPermissions(db, writable));
    EXPECT_TRUE(server.waitForRows(2, 15000)) << server.errors().toStdString();
    late.join();
    EXPECT_TRUE(deliver(server.agentPort(), {numberedFrame(3)}));
    EXPECT_EQ(server.rows(), 3);
    EXPECT_TRUE(server.errors().contains("records written again")) << server.errors().toStdString();
    EXPECT_EQ(server.stop(), 0);
}

// A file system with less room than the write-ahead log takes before it is checkpointed by
// itself (a tmpfs, mounted when the test runs as root): once the disk was full, the server moves
// the log into the database after the failure, so that it goes on when a little space is freed.
TEST(Recovery, AFullDiskWithLessRoomThanTheLogIsRecoveredFrom)
{
    TempEnv env;
    const QString small = env.path("small");
    QDir().mkpath(small);
    if (geteuid() != 0 ||
        ::mount("tmpfs", small.toLocal8Bit().constData(), "tmpfs", 0, "size=6m") != 0) {
        GTEST_SKIP() << "mounting a small file system needs a test run as root";
    }
    struct Unmount {
        QString dir;
        ~Unmount() { ::umount2(dir.toLocal8Bit().constData(), MNT_DETACH); }
    } unmount{small};
    const QString database = small + "/qmkDatabase.mdb";
    ASSERT_TRUE(QFile::copy(env.freshDatabase(), database));
    const auto freeBytes = [&] {
        struct statvfs fs {};
        ::statvfs(small.toLocal8Bit().constData(), &fs);
        return qint64(fs.f_bavail) * qint64(fs.f_frsize);
    };
    // Room for a megabyte of log.
    QFile filler(small + "/filler");
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    ASSERT_TRUE(filler.resize(freeBytes() - (1 << 20)));
    const QByteArray bytes(int(filler.size()), 'x');
    ASSERT_EQ(filler.write(bytes), bytes.size());
    filler.close();

    RetrieverProcess server(env, database);
    server.captureErrors();
    const ScopedEnv store("QMK_STORE_TIMEOUT_MS", "3000");
    ASSERT_TRUE(server.start());
    int n = 0;
    bool full = false;
    for (int round = 0; round < 200 && !full; ++round, n += 20) {
        QList<QByteArray> frames;
        for (int i = 0; i < 20; ++i) {
            frames << numberedFrame(n + i);
        }
        full = !deliver(server.agentPort(), frames, 30000);
    }
    ASSERT_TRUE(full) << "the disk never filled";
    ASSERT_TRUE(server.errors().contains("cannot write records now"))
        << server.errors().toStdString();
    // Two megabytes freed: less than the log grows to before it is checkpointed by itself.
    ASSERT_TRUE(QFile::resize(small + "/filler", filler.size() - (2 << 20)));
    for (int round = 0; round < 60; ++round, n += 20) {
        QList<QByteArray> frames;
        for (int i = 0; i < 20; ++i) {
            frames << numberedFrame(n + i);
        }
        ASSERT_TRUE(deliverUntilAcknowledged(server.agentPort(), frames, 60000))
            << round << " free " << freeBytes() << " db " << QFileInfo(database).size() << " wal "
            << QFileInfo(database + "-wal").size() << server.errors().right(600).toStdString();
    }
    EXPECT_EQ(server.stop(), 0);
}

// Records the database takes none of in time (another writer holds it) are given up: the agent
// gets a reset, no acknowledgement, and the session's slot is free again for the next agents.
TEST(Recovery, RecordsTheDatabaseCannotTakeAreGivenUpAndTheSlotsFreed)
{
    TempEnv env;
    RetrieverProcess server(env);
    server.captureErrors();
    server.setLimit(RLIMIT_NOFILE, 64); // six agent sessions at once
    const ScopedEnv store("QMK_STORE_TIMEOUT_MS", "1000");
    const ScopedEnv busy("QMK_DB_BUSY_TIMEOUT_MS", "100");
    ASSERT_TRUE(server.start());
    sqlite3* outside = nullptr;
    ASSERT_EQ(sqlite3_open(server.databasePath().toUtf8().constData(), &outside), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(outside, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::vector<std::thread> waiting;
    std::atomic<int> delivered{0};
    for (int i = 0; i < 12; ++i) {
        waiting.emplace_back(
            [&, i] { delivered += deliver(server.agentPort(), {numberedFrame(i)}); });
    }
    for (auto& t : waiting) {
        t.join();
    }
    EXPECT_EQ(delivered, 0);
    ASSERT_EQ(sqlite3_exec(outside, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(outside);
    EXPECT_TRUE(server.errors().contains("record dropped (the database could not be written in "
                                         "time)"))
        << server.errors().toStdString();
    EXPECT_TRUE(deliver(server.agentPort(), {numberedFrame(100)}));
    EXPECT_EQ(server.rows(), 1);
    EXPECT_EQ(server.stop(), 0);
}

// Connections from 127.0.0.2 that send a byte now and then, more of them than the address may
// hold: agents from 127.0.0.1 are acknowledged promptly all the while, and every stalling
// connection is closed by one of the session's deadlines.
TEST(FairSessions, StallingAddressKeepsNoOneElseOut)
{
    TempEnv env;
    RetrieverProcess server(env);
    server.setLimit(RLIMIT_NOFILE, 64); // six agent sessions at once
    TdmRegistryCtl().write(settings::MaxSessionsPerAddress, 3);
    ASSERT_TRUE(server.start(8000)); // idle and frame 5 s, 8 s of waiting in all
    struct Staller {
        const char* name;
        QByteArray first; // sent at once
        QByteArray drip;  // then every 700 ms (nothing: silent)
    };
    const Staller kinds[] = {{"silent", "", ""},
                             {"a frame a byte at a time", "\x02", "x"},
                             {"bytes outside frames", "", "x"}};
    std::atomic<bool> done{false};
    std::vector<std::thread> stallers;
    std::vector<qint64> closedAfter(12, -1);
    std::atomic<int> stalling{0};
    for (int i = 0; i < 12; ++i) {
        stallers.emplace_back([&, i] {
            const Staller& k = kinds[i % 3];
            const TcpSocket s = connectFrom("127.0.0.2", server.agentPort());
            QElapsedTimer timer;
            timer.start();
            s.sendAll(k.first);
            ++stalling;
            while (!done && timer.elapsed() < 90000) {
                if (!k.drip.isEmpty()) {
                    s.sendAll(k.drip);
                }
                if (s.waitReadable(700) == TcpSocket::Wait::Ready) {
                    closedAfter[size_t(i)] = timer.elapsed();
                    return;
                }
            }
        });
    }
    EXPECT_TRUE(waitUntil([&] { return stalling == 12; }, 20000));
    for (int n = 0; n < 10; ++n) {
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(deliver(server.agentPort(), {numberedFrame(n)}));
        // Far below any staller's deadline: no agent waited for one to end.
        EXPECT_LT(timer.elapsed(), 3000) << "record " << n;
        // A sleep on purpose: the records arrive spread over the stallers' drips and deadlines.
        QThread::msleep(200);
    }
    for (auto& t : stallers) {
        t.join();
    }
    done = true;
    for (int i = 0; i < 12; ++i) {
        EXPECT_GE(closedAfter[size_t(i)], 0) << kinds[i % 3].name << " was never closed";
    }
    EXPECT_EQ(server.rows(), 10);
    EXPECT_EQ(server.stop(), 0);
}

// A database that other users can reach is reported once at start-up; the files the server
// makes beside it take no more than its mode.
TEST(DatabaseAccess, OthersReachingTheDatabaseAreReported)
{
    struct Case {
        const char* name;
        QFile::Permissions mode;
        bool warned;
    };
    const auto rw = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup;
    const Case cases[] = {{"0660", rw, false}, {"0664", rw | QFile::ReadOther, true}};
    for (const Case& c : cases) {
        TempEnv env;
        RetrieverProcess server(env);
        server.captureErrors();
        ASSERT_TRUE(QFile::setPermissions(server.databasePath(), c.mode)) << c.name;
        ASSERT_TRUE(server.start()) << c.name;
        EXPECT_TRUE(deliver(server.agentPort(), {numberedFrame(1)})) << c.name;
        EXPECT_EQ(server.errors().contains("warning: users other than the service's own"), c.warned)
            << c.name << server.errors().toStdString();
        if (!c.warned) {
            for (const char* suffix : {"-wal", "-shm"}) {
                EXPECT_EQ(modeOf(server.databasePath() + QString::fromLatin1(suffix)) & 0007, 0u)
                    << c.name << suffix;
            }
        }
        EXPECT_EQ(server.stop(), 0);
    }
}

} // namespace
