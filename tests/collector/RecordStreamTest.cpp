// The collector's delivery thread against a real qmkRetriever: parts handed one after the other
// reach the server and are confirmed, a connection left idle ends by itself, and a failure to
// send or to write the state stops the stream with nothing sent that the state file lacks.

#include "collector/RecordStream.h"
#include "RetrieverHarness.h"
#include "TcpState.h"
#include "TestSupport.h"
#include "shared/CertificateAuthority.h"
#include "shared/ClientEnrolment.h"
#include "shared/EnrolmentCodes.h"
#include "shared/TdmRegistryCtl.h"

#include <QDateTime>
#include <QDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace qmk;
using namespace qmk::collector;
using namespace qmk::test;

namespace {

class RecordStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TdmRegistryCtl().write(settings::IPAddress, QStringLiteral("127.0.0.1"));
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(folder.open()) << folder.error().toStdString();
    }
    // Records first .. first+n-1 added to the state's buffer, as frames.
    QList<QByteArray> add(int first, int n)
    {
        QList<QByteArray> frames;
        for (int i = first; i < first + n; ++i) {
            const QDateTime at = QDateTime(QDate(2026, 12, 1), QTime(10, 0)).addMSecs(i);
            const QByteArray stamp = at.toString("yyyyMMddHHmmss").toLatin1() +
                                     QByteArray::number(at.time().msec()).rightJustified(4, '0');
            const QByteArray record = agentRecord(stamp, 1, 1, 1, "office", "alice", "pc07");
            state.pending.append({i, 0, record});
            frames << '\x02' + record + '\x03';
        }
        return frames;
    }
    qint64 rows() const { return server.scalar("SELECT count(*) FROM tblPrintingData"); }

    TempEnv env;
    RetrieverProcess server{env};
    StateFolder folder{env.path(QStringLiteral("state"))};
    CollectorState state;
};

} // namespace

TEST_F(RecordStreamTest, PartsAreStoredAndConfirmed)
{
    RecordStream stream(folder);
    for (int part = 0; part < 3; ++part) {
        QList<QByteArray> frames = add(part * 2, 2);
        stream.hand(state, std::move(frames));
    }
    // More than one connection takes, handed at once.
    stream.hand(state, add(6, RecordStream::kBatch + 1));
    stream.finish();
    const RecordStream::Progress p = stream.take();
    EXPECT_EQ(p.confirmed, 6 + RecordStream::kBatch + 1);
    EXPECT_TRUE(p.sendError.isEmpty()) << p.sendError.toStdString();
    EXPECT_EQ(stream.take().confirmed, 0); // counted once
    EXPECT_EQ(rows(), 6 + RecordStream::kBatch + 1);
    // The state file was written before the records went out.
    const auto kept = folder.load();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->pending.size(), state.pending.size());
}

TEST_F(RecordStreamTest, AnIdleConnectionEndsByItself)
{
    RecordStream stream(folder);
    stream.hand(state, add(0, 2));
    qsizetype confirmed = 0;
    EXPECT_TRUE(waitUntil([&] { return (confirmed += stream.take().confirmed) == 2; },
                          RecordStream::kLingerMs + 10000));
    stream.hand(std::nullopt, add(2, 1)); // on a connection of its own
    stream.finish();
    EXPECT_EQ(stream.take().confirmed, 1);
    EXPECT_EQ(rows(), 3);
}

// A server that gives up on a quiet connection before the stream ends it: its records are not
// taken for confirmed (the server may have stored them; they are sent again and it keeps one).
TEST_F(RecordStreamTest, ServerHangingUpConfirmsNothing)
{
    ASSERT_EQ(server.stop(), 0);
    ASSERT_TRUE(server.start(RecordStream::kLingerMs / 4)); // the server's idle wait
    RecordStream stream(folder);
    stream.hand(state, add(0, 2));
    stream.waitSent();
    // The server has hung up on the quiet connection, which the stream still keeps.
    EXPECT_TRUE(waitUntil([&] { return servedConnections(server.agentPort()).empty(); },
                          RecordStream::kLingerMs * 3 / 4));
    stream.finish();
    const RecordStream::Progress p = stream.take();
    EXPECT_EQ(p.confirmed, 0);
    EXPECT_FALSE(p.sendError.isEmpty());
}

TEST_F(RecordStreamTest, FailuresStopTheStream)
{
    {
        ASSERT_EQ(server.stop(), 0);
        RecordStream stream(folder);
        stream.hand(state, add(0, 2));
        stream.finish();
        ASSERT_TRUE(server.start());
        stream.hand(state, add(2, 2)); // not sent: the records wait for the next cycle
        stream.finish();
        const RecordStream::Progress p = stream.take();
        EXPECT_EQ(p.confirmed, 0);
        EXPECT_FALSE(p.sendError.isEmpty());
        EXPECT_EQ(rows(), 0);
    }
    // The state cannot be written: nothing goes out.
    ASSERT_TRUE(QDir(folder.path()).removeRecursively());
    RecordStream stream(folder);
    stream.hand(state, add(4, 2));
    stream.finish();
    const RecordStream::Progress p = stream.take();
    EXPECT_TRUE(p.saveError.contains("cannot be written")) << p.saveError.toStdString();
    EXPECT_EQ(rows(), 0);
}

// A print server enrolled as such delivers the records of every computer that prints through it
// over TLS, where the server takes records from enrolled computers only.
TEST_F(RecordStreamTest, EnrolledPrintServerDeliversEveryComputersRecords)
{
    ASSERT_EQ(server.stop(), 0);
    const CertificateAuthority ca;
    QString error;
    ASSERT_TRUE(ca.init(QStringLiteral("server"), &error)) << error.toStdString();
    TdmRegistryCtl().write(settings::RequireEnrolledClients, 1);
    ASSERT_TRUE(server.start());
    const auto code = EnrolmentCodes(ca).issue({}, ClientRole::PrintServer, 1, &error);
    ASSERT_TRUE(code) << error.toStdString();
    ASSERT_TRUE(ClientEnrolment().enrol("127.0.0.1", server.agentPort(), *code, &error))
        << error.toStdString();
    RecordStream stream(folder);
    stream.hand(state, add(0, 3)); // records of pc07, not of the print server
    stream.hand(std::nullopt, add(3, 2));
    stream.finish();
    const RecordStream::Progress p = stream.take();
    EXPECT_EQ(p.confirmed, 5);
    EXPECT_TRUE(p.sendError.isEmpty()) << p.sendError.toStdString();
    EXPECT_EQ(rows(), 5);
}
