// The collection service as a process: console lock exchange, the database lock between sessions,
// start and stop, and registration.

#include "RetrieverHarness.h"
#include "TcpState.h"
#include "platform/RetrieverPidFile.h"
#include "platform/ServiceControl.h"
#include "shared/TdmRegistryCtl.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

using namespace qmk;
using namespace qmk::test;

namespace {

constexpr int kShortTimeout = 1000; // the session wait that replaces 60 seconds here

qint64 rows(const RetrieverProcess& s)
{
    return s.scalar("SELECT count(*) FROM tblPrintingData");
}

// True when the peer has closed the connection (within timeoutMs).
bool closedByPeer(const TcpSocket& s, int timeoutMs)
{
    char c;
    return s.waitReadable(timeoutMs) == TcpSocket::Wait::Ready && s.receive(&c, 1) == 0;
}

// While holder keeps the lock and stays silent, a new agent's record (the row-th) is written only
// once the session wait has run out, and the holder's connection is then closed.
void expectHeldOffUntilTheWaitRunsOut(const RetrieverProcess& server, const TcpSocket& holder,
                                      int row)
{
    QElapsedTimer timer;
    timer.start();
    server.sendAgent(numberedFrame(row));
    EXPECT_TRUE(server.waitForRows(row, 10000));
    EXPECT_GE(timer.elapsed(), kShortTimeout - 300);
    EXPECT_TRUE(closedByPeer(holder, 5000));
}

TEST(ConsoleSession, FirstMessageDecides)
{
    TempEnv env;
    RetrieverProcess server(env);
    ASSERT_TRUE(server.start());
    const struct {
        QByteArray message;
        QByteArray reply;
    } cases[] = {{"DBREAD\n", "OK\n"},
                 {"dbread", "OK\n"},
                 {"DbReAd and more", "OK\n"},
                 {"DBRE", "NG\n"},
                 {"XDBREAD\n", "NG\n"},
                 {"END\n", "NG\n"},
                 {QByteArray("DB\0READ", 7), "NG\n"}};
    for (const auto& c : cases) {
        const TcpSocket console = connectTo(server.consolePort());
        console.sendAll(c.message);
        EXPECT_EQ(readReply(console, 3, 5000), c.reply) << c.message.constData();
        if (c.reply == "NG\n") {
            EXPECT_TRUE(closedByPeer(console, 5000)) << c.message.constData();
        } else {
            console.sendAll("END\n");
        }
    }
}

TEST(ConsoleSession, HoldsOffAgentsUntilItsNextMessage)
{
    TempEnv env;
    RetrieverProcess server(env);
    ASSERT_TRUE(server.start());
    const TcpSocket console = connectTo(server.consolePort());
    console.sendAll("DBREAD\nEND\n"); // both in one receive: the END does not release
    ASSERT_EQ(readReply(console, 3, 5000), "OK\n");
    server.sendAgent(numberedFrame(1));
    // The record read by the server, which holds it while the console holds the lock.
    ASSERT_TRUE(waitUntilServed(server.agentPort(), 1, quint64(numberedFrame(1).size())));
    EXPECT_EQ(rows(server), 0);
    console.sendAll("END\n");
    EXPECT_TRUE(server.waitForRows(1));
    // The same connection may ask again.
    console.sendAll("DBREAD\n");
    EXPECT_EQ(readReply(console, 3, 5000), "OK\n");
    console.sendAll("END\n");
}

TEST(ConsoleSession, SilenceReleasesTheLockAndCloses)
{
    TempEnv env;
    RetrieverProcess server(env);
    ASSERT_TRUE(server.start(kShortTimeout));
    // Silent before asking: closed after the wait; the lock was never touched.
    const TcpSocket idle = connectTo(server.consolePort());
    server.sendAgent(numberedFrame(1));
    EXPECT_TRUE(server.waitForRows(1, 500));
    EXPECT_TRUE(closedByPeer(idle, 5000));

    // Silent after "OK": agents are held off until the wait runs out.
    const TcpSocket holder = connectTo(server.consolePort());
    holder.sendAll("DBREAD\n");
    ASSERT_EQ(readReply(holder, 3, 5000), "OK\n");
    expectHeldOffUntilTheWaitRunsOut(server, holder, 2);
}

TEST(ConsoleSession, SecondConsoleWaitsForTheFirst)
{
    TempEnv env;
    RetrieverProcess server(env);
    ASSERT_TRUE(server.start());
    const TcpSocket first = connectTo(server.consolePort());
    const TcpSocket second = connectTo(server.consolePort());
    first.sendAll("DBREAD\n");
    ASSERT_EQ(readReply(first, 3, 5000), "OK\n");
    second.sendAll("DBREAD\n");
    EXPECT_EQ(readReply(second, 3, 400), "");
    first.sendAll("END\n");
    EXPECT_EQ(readReply(second, 3, 5000), "OK\n");
}

TEST(Service, StopEndsHoldersAndWaitersPromptly)
{
    TempEnv env;
    RetrieverProcess server(env);
    ASSERT_TRUE(server.start()); // 60-second waits: the stop must not sit them out
    // The pid file is written just after the listeners open.
    EXPECT_TRUE(waitUntil([] { return RetrieverPidFile::read().has_value(); }, 5000));
    EXPECT_EQ(RetrieverPidFile::read(), server.process().processId());
    const TcpSocket console = connectTo(server.consolePort());
    console.sendAll("DBREAD\n");
    ASSERT_EQ(readReply(console, 3, 5000), "OK\n");
    const TcpSocket waitingAgent = connectTo(server.agentPort());
    waitingAgent.sendAll(numberedFrame(1));
    const TcpSocket waitingConsole = connectTo(server.consolePort());
    waitingConsole.sendAll("DBREAD\n");
    // Both waiting inside the server: the record and the second console's request read.
    ASSERT_TRUE(waitUntilServed(server.agentPort(), 1, quint64(numberedFrame(1).size())));
    ASSERT_TRUE(waitUntilServed(server.consolePort(), 2, 7));
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(server.stop(), 0);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_TRUE(closedByPeer(console, 1000));
    EXPECT_FALSE(QFile::exists(RetrieverPidFile::path()));
}

TEST(Service, PortsAreReadAtEachStart)
{
    TempEnv env;
    RetrieverProcess server(env);
    server.captureErrors();
    ASSERT_TRUE(server.start());
    // One line says where it listens and what it stores into.
    const QString line = QStringLiteral("agents on port %1, consoles on ").arg(server.agentPort());
    EXPECT_TRUE(waitUntil([&] { return server.errors().contains(line); }, 10000))
        << server.errors().toStdString();
    EXPECT_TRUE(server.errors().startsWith(QStringLiteral("qmkRetriever ")));
    EXPECT_TRUE(server.errors().contains(QStringLiteral("database ") + server.databasePath()));
    const quint16 old = server.agentPort();
    const quint16 moved = freePort();
    server.setAgentPort(moved);
    EXPECT_TRUE(connectTo(old).isOpen()); // a running service keeps its ports
    ASSERT_EQ(server.stop(), 0);
    ASSERT_TRUE(server.start());
    EXPECT_FALSE(connectTo(old).isOpen());
    EXPECT_TRUE(connectTo(moved).isOpen());
}

TEST(Service, StartFailuresAreClearAndNonZero)
{
    TempEnv env;
    const QString db = env.freshDatabase();
    TdmRegistryCtl reg;
    const quint16 taken = freePort();
    QString error;
    const auto blocker = TcpSocket::listen(QString(), taken, &error);
    ASSERT_TRUE(blocker);
    const struct {
        const char* name;
        QString database;
        int port;
        int consolePort;
        const char* message;
    } cases[] = {
        {"missing database", env.path("none.mdb"), freePort(), freePort(), "does not exist"},
        {"no database setting", "", freePort(), freePort(), "DatabasePath"},
        {"port 0", db, 0, freePort(), "PortNumber is 0"},
        {"console port missing", db, freePort(), 0, "PortNumberConsole is 0"},
        {"port taken", db, taken, freePort(), "cannot listen"},
    };
    // The console port is needed where the console lock is offered on it.
    reg.write(settings::ConsoleTcp, 1);
    for (const auto& c : cases) {
        reg.write(settings::DatabasePath, c.database);
        reg.write(settings::PortNumber, c.port);
        reg.write(settings::PortNumberConsole, c.consolePort);
        const auto r = runProgram("qmkRetriever", {}, 10000);
        EXPECT_NE(r.exitCode, 0) << c.name;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message)))
            << c.name << ": " << r.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(env.path("none.mdb")));
}

TEST(Service, InstallAndUninstallTheUnit)
{
    TempEnv env;
    const QString unit = env.path("units/Retriever.service");

    auto r = runProgram("qmkRetriever", {"/INSTALL"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Service installed successfully\n");
    QFile f(unit);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains("Description=nwtRetriever\n"));
    EXPECT_TRUE(text.contains("ExecStart=\"" + programPath("qmkRetriever") + "\"\n"));
    EXPECT_TRUE(text.contains("Environment=\"QMK_MACHINE_STORE=" + env.path("machine.db")));
    EXPECT_TRUE(text.contains("WantedBy=multi-user.target"));
    EXPECT_TRUE(text.contains("\nLimitNOFILE=65536\n"));
    EXPECT_TRUE(text.contains("RuntimeDirectory=quillmark-retriever\n"));

    r = runProgram("qmkRetriever", {"-uninstall", "/Silent"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(QFile::exists(unit));
    r = runProgram("qmkRetriever", {"-UNINSTALL"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("not installed"));
    EXPECT_EQ(runProgram("qmkRetriever", {"/START"}).exitCode, 2);
}

} // namespace

namespace {

TEST(Service, StateAndStopThroughThePidFile)
{
    TempEnv env; // a unit folder of its own: no systemd involved
    const ServiceControl control;
    EXPECT_EQ(control.status().state, ServiceControl::State::NotInstalled);
    auto stop = control.requestStop();
    EXPECT_EQ(stop.outcome, ServiceControl::Stop::Failed);
    EXPECT_TRUE(stop.errorText.contains("not installed")) << stop.errorText.toStdString();

    ASSERT_EQ(control.install(programPath("qmkRetriever")), "");
    EXPECT_EQ(control.status().state, ServiceControl::State::Stopped);
    EXPECT_EQ(control.requestStop().outcome, ServiceControl::Stop::AlreadyStopped);

    RetrieverProcess server(env);
    ASSERT_TRUE(server.start());
    EXPECT_TRUE(
        waitUntil([&] { return control.status().state == ServiceControl::State::Running; }, 5000));
    EXPECT_EQ(control.requestStop().outcome, ServiceControl::Stop::Requested);
    ASSERT_TRUE(server.process().waitForFinished(10000));
    EXPECT_EQ(server.process().exitCode(), 0);
    EXPECT_EQ(control.status().state, ServiceControl::State::Stopped);

    // A pid file left behind whose pid now belongs to another program: nothing is signalled.
    ASSERT_TRUE(RetrieverPidFile::write(QCoreApplication::applicationPid()));
    EXPECT_EQ(control.status().state, ServiceControl::State::Stopped);
    EXPECT_EQ(control.requestStop().outcome, ServiceControl::Stop::AlreadyStopped);
}

// Under systemd the service keeps its pid file in the folder the unit gives it.
TEST(Service, PidFileInTheServiceOwnFolder)
{
    TempEnv env;
    const QString own = env.path("service-run");
    ASSERT_TRUE(QDir().mkpath(own));
    const ScopedEnv noRunDir("QMK_RUN_DIR", QByteArray());
    const ScopedEnv serviceFolder("RUNTIME_DIRECTORY", own.toUtf8());
    EXPECT_EQ(RetrieverPidFile::path(), own + "/Retriever.pid");
    RetrieverProcess server(env);
    ASSERT_TRUE(server.start());
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(own + "/Retriever.pid"); }, 5000));
    EXPECT_EQ(server.stop(), 0);
    EXPECT_FALSE(QFile::exists(own + "/Retriever.pid"));
}

// Started as systemd starts it through Retriever.socket: the agent port is the socket handed
// over (PortNumber is not read), records are stored through it, and the server stops as always.
TEST(SocketActivation, TheAgentPortIsTheSocketHandedOver)
{
    TempEnv env;
    RetrieverProcess server(env);
    server.activateBySocket();
    server.captureErrors();
    TdmRegistryCtl().write(settings::PortNumber, 0);
    ASSERT_TRUE(server.start()) << server.errors().toStdString();
    ASSERT_TRUE(
        deliverUntilAcknowledged(server.agentPort(), {numberedFrame(1), numberedFrame(2)}, 20000));
    EXPECT_EQ(rows(server), 2);
    EXPECT_EQ(server.stop(), 0);
}

} // namespace
