// Acknowledged delivery: what qmkAgent counts as delivered is what the server has stored, so a
// server stopped or killed while records wait loses none of them.

#include "AgentFixture.h"
#include "TcpState.h"
#include "shared/ConsoleLockClient.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <vector>

using namespace qmk;
using namespace qmk::test;

namespace {

// Distinct stored rows: a record stored twice would show as a row too many.
qint64 distinctRows(const RetrieverProcess& server)
{
    return server.scalar("SELECT count(*) FROM (SELECT DISTINCT UserID, PrinterID, ComputerName,"
                         " DocumentPages, SidesOfPaper, SheetsOfPaper, dbDateTime"
                         " FROM tblPrintingData)");
}

void startAgent(QProcess& p, const QStringList& words)
{
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(programPath(QStringLiteral("qmkAgent")), words);
    ASSERT_TRUE(p.waitForStarted());
}

// The console holds the lock, so the agent's record waits in the server; the server is then
// stopped or killed. The agent keeps the record, and a later run stores it once.
TEST_F(AgentRun, RecordWaitingBehindTheConsoleLockSurvivesAStopOrKill)
{
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGKILL");
        reg.write(settings::Mode, 0);
        ASSERT_TRUE(server.start());
        const qint64 before = server.rows();
        const QString stamp = QString::number(200903311759590000 + signal);
        {
            ConsoleLockClient console(server.consolePort());
            ASSERT_EQ(console.acquire(), ConsoleLockClient::Result::Granted);
            QProcess run;
            startAgent(run, {stamp, "3", "3", "1", "P"});
            // The record (one segment) read by the server, which waits there for the lock.
            ASSERT_TRUE(waitUntilServed(server.agentPort(), 1, 1));
            ::kill(pid_t(server.process().processId()), signal);
            ASSERT_TRUE(server.process().waitForFinished(20000));
            ASSERT_TRUE(run.waitForFinished(40000));
            EXPECT_EQ(run.exitCode(), 0);
        }
        EXPECT_EQ(server.rows(), before);
        EXPECT_EQ(reg.read(settings::Mode), 1);
        EXPECT_EQ(bufferLines(), QList<QByteArray>{line(stamp.toLatin1(), 3)});

        reg.write(settings::Mode, 0);
        ASSERT_TRUE(server.start());
        EXPECT_EQ(agent({}).exitCode, 0);
        EXPECT_FALSE(QFile::exists(buffer));
        EXPECT_EQ(server.rows(), before + 1);
        EXPECT_EQ(server.stop(), 0);
    }
}

// 10,000 buffered records, the server killed at a few random moments of their stream: the
// agent keeps them all each time, and one run against a restarted server stores each once.
TEST_F(AgentRun, KillsDuringALongStreamLoseAndDoubleNothing)
{
    constexpr int kRecords = 10000;
    QByteArray bytes;
    for (int i = 0; i < kRecords; ++i) {
        const QDateTime t = QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addMSecs(qint64(i) * 7);
        const QByteArray stamp = t.toString("yyyyMMddHHmmss").toLatin1() +
                                 QByteArray::number(t.time().msec()).rightJustified(4, '0');
        bytes += line(stamp, 1 + i % 3) + '\n';
    }
    writeFile(buffer, bytes);
    QRandomGenerator rng(20261215);
    for (int kill = 0; kill < 3; ++kill) {
        reg.write(settings::Mode, 0);
        ASSERT_TRUE(server.start());
        const qint64 from = server.rows();
        // The first kill comes before anything is stored; the later ones part-way through.
        const qint64 at = kill == 0 ? 0 : from + 1 + rng.bounded((kRecords - from) / 2);
        QProcess run;
        startAgent(run, {});
        ASSERT_TRUE(server.waitForRows(at, 120000));
        server.process().kill();
        ASSERT_TRUE(server.process().waitForFinished(20000));
        ASSERT_TRUE(run.waitForFinished(120000));
        EXPECT_EQ(run.exitCode(), 0);
        EXPECT_EQ(reg.read(settings::Mode), 1);
        EXPECT_EQ(readFile(buffer), bytes) << "after kill " << kill;
        EXPECT_EQ(distinctRows(server), server.rows());
    }
    reg.write(settings::Mode, 0);
    ASSERT_TRUE(server.start());
    EXPECT_EQ(runProgram(QStringLiteral("qmkAgent"), {}, 300000).exitCode, 0);
    EXPECT_FALSE(QFile::exists(buffer));
    EXPECT_EQ(reg.read(settings::Mode), 0);
    EXPECT_EQ(server.rows(), kRecords);
    EXPECT_EQ(distinctRows(server), kRecords);
    EXPECT_EQ(server.stop(), 0);
}

// A listener that never accepts, its queue full: the handshake goes unanswered, and the agent
// gives up at its connect deadline and keeps the record.
TEST_F(AgentRun, FullListenQueueBuffersWithinTheConnectDeadline)
{
    const TcpSocket listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener.fd(), 0), 0);
    const quint16 port = listener.localPort();
    std::vector<TcpSocket> queued;
    QString error;
    while (queued.size() < 64) {
        auto s = TcpSocket::connect(QStringLiteral("127.0.0.1"), port, &error, 500);
        if (!s) {
            break;
        }
        queued.push_back(std::move(*s));
    }
    ASSERT_LT(queued.size(), 64u) << "the listen queue never filled";
    reg.write(settings::PortNumber, port);

    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(agent({"200903311759590100", "2", "2", "1", "P"}).exitCode, 0);
    EXPECT_LT(timer.elapsed(), 15000);
    EXPECT_EQ(reg.read(settings::Mode), 1);
    EXPECT_EQ(bufferLines(), QList<QByteArray>{line("200903311759590100", 2)});
}

} // namespace
