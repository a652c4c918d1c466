// qmkPrintServerCollector as a process between a private cupsd and a real qmkRetriever: every job
// exactly once in the print database through an outage of the collection server and kills of the
// collector, and the collector's refusals when CUPS or its state folder fail it.

#include "PrivateCupsd.h"
#include "RetrieverHarness.h"
#include "TestSupport.h"
#include "collector/CollectorState.h"
#include "platform/SystemInfo.h"
#include "shared/TdmRegistryCtl.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

using namespace qmk;
using namespace qmk::test;

namespace {

class CollectorEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(cupsd.start()) << cupsd.error().toStdString();
        ASSERT_TRUE(cupsd.addQueue(QStringLiteral("office")));
        const TdmRegistryCtl reg;
        reg.write(settings::IPAddress, QStringLiteral("127.0.0.1"));
        reg.write(settings::CollectorStateDir, env.path(QStringLiteral("state")));
        reg.write(settings::CollectorInterval, 1);
        ASSERT_TRUE(server.start());
    }
    int print(const QString& user, int pages, const QString& fromHost = {})
    {
        const QStringList options =
            fromHost.isEmpty() ? QStringList()
                               : QStringList{"-o", "job-originating-host-name=" + fromHost};
        return cupsd.print(QStringLiteral("office"), cupsd.pdf(pages), options, user);
    }
    // The stored rows in time order: user, computer, printer, pages, sides, sheets.
    QString rows() const
    {
        return server.text(
            "SELECT u.UserName, d.ComputerName, p.PrinterName, d.DocumentPages, d.SidesOfPaper,"
            " d.SheetsOfPaper FROM tblPrintingData d JOIN tblUserInfo u ON u.UserID = d.UserID"
            " JOIN tblPrintingMachineInfo p ON p.PrinterID = d.PrinterID ORDER BY d.dbDateTime");
    }
    qint64 rowCount() const { return server.scalar("SELECT count(*) FROM tblPrintingData"); }

    TempEnv env;
    PrivateCupsd cupsd;
    RetrieverProcess server{env};
    const QString host = sys::computerName();
};

} // namespace

TEST_F(CollectorEndToEnd, EveryJobOnceThroughAnOutageAndAKill)
{
    ASSERT_EQ(runProgram("qmkPrintServerCollector", {"--once"}).exitCode, 0); // first run
    ASSERT_GT(print("alice", 1), 0);
    ASSERT_GT(print("bob", 2, "pc07"), 0);
    ASSERT_TRUE(cupsd.waitIdle());
    auto r = runProgram("qmkPrintServerCollector", {"--once"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(rowCount(), 2);

    // The collection server away: the records wait in the state folder.
    ASSERT_EQ(server.stop(), 0);
    ASSERT_GT(print("carol", 3, "pc07"), 0);
    ASSERT_TRUE(cupsd.waitIdle());
    r = runProgram("qmkPrintServerCollector", {"--once"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.contains("1 records buffered")) << r.out.toStdString();
    r = runProgram("qmkPrintServerCollector", {"--status"});
    EXPECT_TRUE(r.out.contains("records waiting for the collection server: 1"))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("user \"carol\"")) << r.out.toStdString();

    // Back again; the collector dies after the server confirmed and before it remembered.
    ASSERT_GT(print("alice", 4), 0);
    ASSERT_TRUE(cupsd.waitIdle());
    ASSERT_TRUE(server.start());
    {
        ScopedEnv kill("QMK_COLLECTOR_KILL", "after-ack");
        EXPECT_EQ(runProgram("qmkPrintServerCollector", {"--once"}).exitCode, -1);
    }
    EXPECT_EQ(rowCount(), 4);
    r = runProgram("qmkPrintServerCollector", {"--once"}); // sends the two again
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("0 records buffered"));
    EXPECT_EQ(rows(), QStringLiteral("alice|%1|office|1|1|1\nbob|pc07|office|2|2|2\n"
                                     "carol|pc07|office|3|3|3\nalice|%1|office|4|4|4\n")
                          .arg(host));
}

// Two jobs a request to CUPS: the first part is delivered while the next ones are asked about.
// Killed then (a part out, the next taken but not yet written down), or between a confirmation
// (of the whole stream here) and the memory of it, the collector started again stores every job
// once.
TEST_F(CollectorEndToEnd, KillWhileDeliveringAndAsking)
{
    ScopedEnv parts("QMK_COLLECTOR_JOBS_PER_REQUEST", "2");
    ASSERT_EQ(runProgram("qmkPrintServerCollector", {"--once"}).exitCode, 0); // first run
    QString expected;
    for (const char* point : {"while-asking", "after-ack"}) {
        for (int i = 0; i < 5; ++i) {
            const QString user = QStringLiteral("user%1").arg(i);
            const QString computer = i % 2 ? QStringLiteral("pc07") : QStringLiteral("pc08");
            ASSERT_GT(print(user, 1 + i, computer), 0);
            ASSERT_TRUE(cupsd.waitIdle()); // one job after the other: the rows' order is known
            expected += QStringLiteral("%1|%2|office|%3|%3|%3\n").arg(user, computer).arg(1 + i);
        }
        const qint64 before = rowCount();
        {
            ScopedEnv kill("QMK_COLLECTOR_KILL", point);
            EXPECT_EQ(runProgram("qmkPrintServerCollector", {"--once"}).exitCode, -1) << point;
        }
        if (QByteArray(point) == "while-asking") {
            EXPECT_LE(rowCount(), before + 2); // only the first part went out
            // The part under way was written down before it went out, the next one not yet.
            const auto r = runProgram("qmkPrintServerCollector", {"--status"});
            EXPECT_TRUE(r.out.contains("records waiting for the collection server: 2"))
                << r.out.toStdString();
        } else {
            EXPECT_GT(rowCount(), before); // stored, and forgotten by the collector
        }
        const auto r = runProgram("qmkPrintServerCollector", {"--once"});
        EXPECT_EQ(r.exitCode, 0) << point << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("0 records buffered")) << point;
        EXPECT_EQ(rows(), expected) << point;
    }
}

// The service polls on its own; killed at any moment and started again, it still stores each
// job once; SIGTERM ends it.
TEST_F(CollectorEndToEnd, ServiceSurvivesKills)
{
    QProcess service;
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto start = [&] {
        service.start(programPath("qmkPrintServerCollector"), {});
        return service.waitForStarted();
    };
    ASSERT_TRUE(start());
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(env.path("state/state.json")); }, 20000));
    int jobs = 0;
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 3; ++i, ++jobs) {
            ASSERT_GT(print(QStringLiteral("user%1").arg(i), 1 + i, "pc0" + QString::number(round)),
                      0);
        }
        // A sleep on purpose: the kill lands at a different point of the work each time.
        QThread::msleep(300UL * unsigned(round));
        service.kill();
        service.waitForFinished();
        ASSERT_TRUE(start());
    }
    EXPECT_TRUE(server.waitForRows(jobs, 60000));
    // A job printed after them is stored by a later poll; nothing else came meanwhile.
    ASSERT_GT(print(QStringLiteral("last"), 1, "pc09"), 0);
    EXPECT_TRUE(server.waitForRows(jobs + 1, 60000));
    EXPECT_EQ(rowCount(), jobs + 1);
    EXPECT_EQ(server.scalar("SELECT sum(DocumentPages) FROM tblPrintingData"), 4 * (1 + 2 + 3) + 1);
    service.terminate();
    ASSERT_TRUE(service.waitForFinished(20000));
    EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(service.exitCode(), 0);
}

// The collector refuses to count where it cannot remember, and says why.
TEST_F(CollectorEndToEnd, StateFolderThatCannotBeUsed)
{
    QFile file(env.path("afile"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    TdmRegistryCtl().write(settings::CollectorStateDir, env.path("afile/state"));
    auto r = runProgram("qmkPrintServerCollector", {"--once"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("cannot be made")) << r.err.toStdString();

    // A damaged state file is not taken for a first run (which would forget the buffer).
    QDir().mkpath(env.path("state2"));
    QFile damaged(env.path("state2/state.json"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("{\"settled\":");
    damaged.close();
    TdmRegistryCtl().write(settings::CollectorStateDir, env.path("state2"));
    r = runProgram("qmkPrintServerCollector", {"--once"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("is damaged")) << r.err.toStdString();
    EXPECT_EQ(runProgram("qmkPrintServerCollector", {"--status"}).exitCode, 1);
}

// --status tells what waits and which jobs were missed.
TEST_F(CollectorEndToEnd, StatusShowsBufferAndGap)
{
    collector::CollectorState state;
    state.settled.from = 40;
    state.settled.lastGap = cupscounter::Gap{12, 31, QDateTime(QDate(2026, 12, 1), QTime(8, 5))};
    state.pending = {
        {38, 0, agentRecord("202612011000000038", 2, 2, 1, "office", "alice", "pc07")}};
    QDir().mkpath(env.path("state"));
    QFile f(env.path("state/state.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(state.toJson());
    f.close();
    const auto r = runProgram("qmkPrintServerCollector", {"--status"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* line :
         {"records waiting for the collection server: 1",
          "oldest: 2026-12-01 10:00:00.038  pages 2  sides 2  sheets 1  colour -  paper -  printer"
          " \"office\"  user \"alice\"",
          "jobs 12 to 31 left CUPS's history unseen (noticed 2026-12-01 08:05:00)"}) {
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(line))) << r.out.toStdString();
    }
}

// CUPS away, or answering nothing: the poll fails within its timeout and says so.
TEST_F(CollectorEndToEnd, CupsUnreachableOrSilent)
{
    ASSERT_EQ(runProgram("qmkPrintServerCollector", {"--once"}).exitCode, 0);
    {
        ScopedEnv away("CUPS_SERVER", "127.0.0.1:" + QByteArray::number(freePort()));
        const auto r = runProgram("qmkPrintServerCollector", {"--once"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains("CUPS cannot be reached")) << r.err.toStdString();
    }
    QString error;
    const quint16 port = freePort();
    auto silent = TcpSocket::listen(QStringLiteral("127.0.0.1"), port, &error);
    ASSERT_TRUE(silent) << error.toStdString();
    ScopedEnv slow("CUPS_SERVER", "127.0.0.1:" + QByteArray::number(port));
    ScopedEnv timeout("QMK_CUPS_DEADLINE_MS", "1000");
    QElapsedTimer timer;
    timer.start();
    const auto r = runProgram("qmkPrintServerCollector", {"--once"}, 60000);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("CUPS cannot be reached")) << r.err.toStdString();
    EXPECT_LT(timer.elapsed(), 50000);
}

TEST_F(CollectorEndToEnd, DryRunWritesNothing)
{
    ASSERT_EQ(runProgram("qmkPrintServerCollector", {"--once"}).exitCode, 0);
    ASSERT_GT(print("alice", 2), 0);
    ASSERT_TRUE(cupsd.waitIdle());
    const QByteArray before = [&] {
        QFile f(env.path("state/state.json"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const auto r = runProgram("qmkPrintServerCollector", {"--dry-run"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains("pages 2  sides 2  sheets 2  colour 0  paper Letter  printer"
                               " \"office\"  user \"alice\""))
        << r.out.toStdString();
    QFile f(env.path("state/state.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_EQ(rowCount(), 0);
}

// A system group of the test's own (the process id in its name, so that runs side by side keep
// apart) with the user as a member, gone again afterwards.
class SystemGroup {
public:
    SystemGroup(const QString& prefix, const QString& member)
        : m_name(prefix + QString::number(QCoreApplication::applicationPid()))
    {
        m_ok = runProgram("/usr/sbin/groupadd", {"--system", m_name}).exitCode == 0 &&
               runProgram("/usr/bin/gpasswd", {"-a", member, m_name}).exitCode == 0;
    }
    ~SystemGroup() { runProgram("/usr/sbin/groupdel", {m_name}); }
    bool ok() const { return m_ok; }
    const QString& name() const { return m_name; }

private:
    QString m_name;
    bool m_ok = false;
};

// As the service runs it: as an unprivileged user of its own, with a state folder made for it and
// the packaged CUPS policy, where the setup in docs/COLLECTOR.md names a group of that user in
// JobPrivateAccess. It sees who sent every other user's jobs, and keeps its state where nobody
// else writes.
TEST(CollectorServiceUser, CountsEveryUsersJobsUnderThePackagedPolicy)
{
    const auto service = otherUser();
    const passwd* daemon = getpwnam("daemon");
    if (!service || !daemon || daemon->pw_uid == 0) {
        GTEST_SKIP() << "runs the collector as another user only when the tests run as root";
    }
    const OtherUser sender{daemon->pw_uid, daemon->pw_gid};
    TempEnv env;
    // The stores' folder as an installation has it: open to read, writable by root only.
    ASSERT_TRUE(QFile::setPermissions(env.path(), QFile::Permissions(0x7555)));
    const SystemGroup counters(QStringLiteral("JobCounters"),
                               QString::fromUtf8(getpwuid(service->uid)->pw_name));
    ASSERT_TRUE(counters.ok());
    PrivateCupsd cupsd(0, "default @" + counters.name().toUtf8());
    ASSERT_TRUE(cupsd.start()) << cupsd.error().toStdString();
    ASSERT_TRUE(cupsd.addQueue(QStringLiteral("office"), true, QStringLiteral("quillmark")));
    RetrieverProcess server(env);
    const TdmRegistryCtl reg;
    reg.write(settings::IPAddress, QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(server.start());

    // A folder that is not the service user's own is refused.
    const QString state = env.path("state");
    ASSERT_TRUE(QDir().mkpath(state));
    ASSERT_TRUE(
        QFile::setPermissions(state, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    reg.write(settings::CollectorStateDir, state);
    auto r = runProgramAs(*service, "qmkPrintServerCollector", {"--once"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("cannot be written")) << r.err.toStdString();

    // Handed over as systemd's StateDirectory hands it over.
    ASSERT_EQ(::chown(QFile::encodeName(state).constData(), service->uid, service->gid), 0);
    r = runProgramAs(*service, "qmkPrintServerCollector", {"--once"}); // first run
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Under the packaged policy CUPS takes a job as the user who sends it on its socket.
    const QString file = cupsd.pdf(2);
    for (const auto& sent : {runProgram("/usr/bin/lp", {"-d", "office", file}),
                             runProgramAs(sender, "/usr/bin/lp", {"-d", "office", file})}) {
        ASSERT_EQ(sent.exitCode, 0) << sent.err.toStdString();
    }
    ASSERT_TRUE(cupsd.waitIdle());
    r = runProgramAs(*service, "qmkPrintServerCollector", {"--once"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("JobPrivateAccess")) << r.err.toStdString();
    EXPECT_EQ(
        server.text("SELECT u.UserName, d.ComputerName, d.DocumentPages FROM tblPrintingData d"
                    " JOIN tblUserInfo u ON u.UserID = d.UserID ORDER BY u.UserName"),
        QStringLiteral("daemon|%1|2\nroot|%1|2\n").arg(sys::computerName()));

    for (const QString& name : {QStringLiteral("state.json"), QStringLiteral("collector.lock")}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(QDir(state).filePath(name)).constData(), &st), 0);
        EXPECT_EQ(st.st_uid, service->uid) << name.toStdString();
    }
}
