// qmkmigrate --append into a PostgreSQL database that two collection servers are storing into:
// they go on storing while it runs, the copy is whole and the totals exact, and a copy stopped
// by SIGTERM while it merges leaves nothing behind (no backend, no lock).

#include "RetrieverHarness.h"
#include "shared/db/PrintDatabase.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <signal.h>
#include <thread>

using namespace qmk;
using namespace qmk::test;

namespace {

// Seen by the database as the copy's application name, so that its backends can be told.
constexpr char kAppName[] = "qmkmigrate-live";

// Agents delivering batches of distinct records to each server until stopped; the longest time
// any of them went without an acknowledgement.
class Agents {
public:
    explicit Agents(std::initializer_list<quint16> ports)
    {
        int agent = 0;
        for (const quint16 port : ports) {
            m_threads.emplace_back([this, port, first = 1'000'000 * ++agent] { run(port, first); });
        }
    }
    ~Agents() { stop(); }
    void stop()
    {
        m_stop = true;
        for (std::thread& t : m_threads) {
            if (t.joinable()) {
                t.join();
            }
        }
    }
    int acknowledged() const { return m_acknowledged; }
    int failed() const { return m_failed; }
    // The longest wait for an acknowledgement since the last call.
    qint64 takeLongestWaitMs() { return m_longestMs.exchange(0); }

private:
    void run(quint16 port, int first)
    {
        for (int n = first; !m_stop; n += kBatch) {
            QElapsedTimer waited;
            waited.start();
            if (deliverUntilAcknowledged(port, recordBatches(n, 1, kBatch)[0], 60000)) {
                m_acknowledged += kBatch;
            } else {
                ++m_failed;
            }
            qint64 seen = m_longestMs;
            while (waited.elapsed() > seen &&
                   !m_longestMs.compare_exchange_weak(seen, waited.elapsed())) {
            }
        }
    }
    static constexpr int kBatch = 10;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_acknowledged{0}, m_failed{0};
    std::atomic<qint64> m_longestMs{0};
    std::vector<std::thread> m_threads;
};

class LiveAppend : public ::testing::Test {
protected:
    void SetUp() override
    {
        a.captureErrors();
        b.captureErrors();
        ASSERT_TRUE(a.start());
        ASSERT_TRUE(b.start());
    }
    void TearDown() override
    {
        if (HasFailure()) {
            std::printf("server a:\n%s\nserver b:\n%s\n", qPrintable(a.errors()),
                        qPrintable(b.errors()));
        }
    }

    // A sample file of records over the last months, in office hours (the agents' records are
    // from the first hours of 2026, from the computer PC).
    QString sample(const QString& name, int records, int seed)
    {
        const QString path = siteA.freshDatabase(name);
        const ProcessResult r = runProgram("qmksample",
                                           {path, "--records", QString::number(records), "--users",
                                            "300", "--printers", "20", "--computers", "200",
                                            "--months", "12", "--seed", QString::number(seed)},
                                           120000);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return path;
    }

    void startAppend(QProcess& p, const QString& source)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PGAPPNAME", kAppName);
        p.setProcessEnvironment(env);
        p.setReadChannel(QProcess::StandardError);
        p.start(programPath("qmkmigrate"), {"--append", source, a.databasePath()});
        ASSERT_TRUE(p.waitForStarted());
    }

    // Reads the copy's progress until a line holding what shows.
    static bool waitForProgress(QProcess& p, const QByteArray& what, QByteArray& err)
    {
        while (!err.contains(what) && p.waitForReadyRead(120000)) {
            err += p.readAllStandardError();
        }
        return err.contains(what);
    }

    qint64 agentRows() const
    {
        return a.scalar("SELECT count(*) FROM tblPrintingData WHERE ComputerName = 'PC' AND"
                        " dbDateTime < '2026-01-01T06'");
    }

    TempEnv siteA;
    RetrieverProcess a{siteA, Engine::PostgreSQL};
    TempEnv siteB;
    RetrieverProcess b{siteB, a.databasePath()};
};

TEST_F(LiveAppend, ServersKeepStoringAndAStopLeavesNothingHeld)
{
    const QString first = sample("first.mdb", 300000, 3);
    const QString second = sample("second.mdb", 300000, 4);
    Agents agents{a.agentPort(), b.agentPort()};
    ASSERT_TRUE(a.waitForRows(100, 60000));

    // The whole copy while both servers store.
    QProcess copy;
    startAppend(copy, first);
    agents.takeLongestWaitMs();
    const int ackedBefore = agents.acknowledged();
    QElapsedTimer took;
    took.start();
    ASSERT_TRUE(copy.waitForFinished(240000));
    const qint64 copyMs = took.elapsed();
    const QString out = QString::fromUtf8(copy.readAllStandardOutput());
    const QString err = QString::fromUtf8(copy.readAllStandardError());
    ASSERT_EQ(copy.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(out.contains("and 300000 records")) << out.toStdString();
    const qint64 longestWaitMs = agents.takeLongestWaitMs();
    const int storedMeanwhile = agents.acknowledged() - ackedBefore;
    std::printf("copy %lld ms; %d records acknowledged meanwhile; longest wait %lld ms\n",
                static_cast<long long>(copyMs), storedMeanwhile,
                static_cast<long long>(longestWaitMs));
    // Generous bounds for a loaded machine: the servers were held off for the merge alone.
    EXPECT_GT(storedMeanwhile, 0);
    EXPECT_LT(longestWaitMs, 15000);

    // Stopped while it merges, holding the servers' writes off: it ends, rolls back, and
    // nothing of it stays in the database.
    QProcess stopped;
    startAppend(stopped, second);
    QByteArray progress;
    ASSERT_TRUE(waitForProgress(stopped, "merging", progress)) << progress.toStdString();
    // Its merge holds the servers' write lock (shared, as they take it) and the rows it adds.
    const QString held = QStringLiteral("SELECT count(*) FROM pg_locks l JOIN pg_stat_activity a"
                                        " ON a.pid = l.pid WHERE a.application_name = '%1' AND"
                                        " a.datname = current_database() AND"
                                        " l.locktype = 'advisory' AND l.granted")
                             .arg(QLatin1String(kAppName));
    EXPECT_TRUE(waitUntil([&] { return a.scalar(held) > 0; }, 20000));
    ::kill(pid_t(stopped.processId()), SIGTERM);
    ASSERT_TRUE(stopped.waitForFinished(20000));
    progress += stopped.readAllStandardError();
    EXPECT_EQ(stopped.exitCode(), 1);
    EXPECT_TRUE(progress.contains("stopped by signal")) << progress.toStdString();
    const QString left = QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE"
                                        " application_name = '%1' AND datname ="
                                        " current_database()")
                             .arg(QLatin1String(kAppName));
    EXPECT_TRUE(waitUntil([&] { return a.scalar(left) == 0; }, 10000));
    // Nothing holds the write lock of this database exclusively (the parts' locks are two-key;
    // the other tests' databases on the shared server have locks of their own).
    EXPECT_EQ(a.scalar(QStringLiteral("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory'"
                                      " AND mode = 'ExclusiveLock' AND objsubid = 1 AND database"
                                      " = (SELECT oid FROM pg_database WHERE datname ="
                                      " current_database())")),
              0);
    // The servers store again at once.
    agents.takeLongestWaitMs();
    const int acked = agents.acknowledged();
    QElapsedTimer storing;
    storing.start();
    while (agents.acknowledged() < acked + 20 && storing.elapsed() < 10000) {
        QThread::msleep(20);
    }
    EXPECT_GE(agents.acknowledged(), acked + 20);
    agents.stop();
    EXPECT_EQ(agents.failed(), 0);

    // The first copy whole, the second not at all, every acknowledged record once.
    ASSERT_TRUE(a.waitUntilIdle());
    ASSERT_TRUE(b.waitUntilIdle());
    EXPECT_EQ(a.rows() - agentRows(), 300000);
    EXPECT_EQ(agentRows(), agents.acknowledged());
    PrintDatabase db(QStringLiteral("check"), a.databasePath());
    EXPECT_EQ(monthTotalsMismatches(db.database()), QStringList());
}

} // namespace
