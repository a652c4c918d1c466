// The collection server's health check and metrics, read by curl, against the database.

#include "MetricsProbe.h"
#include "RetrieverHarness.h"
#include "platform/LocalSocket.h"
#include "platform/Locations.h"
#include "shared/Settings.h"
#include "shared/TdmRegistryCtl.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace qmk;
using namespace qmk::test;

namespace {

class Metrics : public ::testing::TestWithParam<Engine> {
protected:
    TempEnv env;
    RetrieverProcess server{env, GetParam()};
    const QString socket = env.path("metrics.sock");
};

TEST_P(Metrics, HealthAndFiguresMatchTheDatabase)
{
    TdmRegistryCtl().write(settings::MetricsListen, socket);
    ASSERT_TRUE(server.start());
    const HttpReply health = curlUnix(socket, "/health");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, "ok\n");

    QByteArray bytes;
    for (int n = 0; n < 20; ++n) {
        bytes += numberedFrame(n);
    }
    bytes += agentFrame("202601010000000000", -3, 1, 1, "P", "u", "PC") +
             agentFrame("202613010000000000", 1, 1, 1, "P", "u", "PC"); // month 13
    const TcpSocket s = connectTo(server.agentPort());
    ASSERT_TRUE(s.sendAll(bytes));
    ASSERT_TRUE(s.endSending());
    ASSERT_EQ(readReply(s, 64, 20000), "ACK 22\n");

    const HttpReply metrics = curlUnix(socket, "/metrics");
    ASSERT_EQ(metrics.status, 200);
    const QByteArray& m = metrics.body;
    EXPECT_TRUE(m.contains("# TYPE qmk_records_stored_total counter")) << m.toStdString();
    EXPECT_EQ(metricSample(m, "qmk_records_received_total"), 22);
    EXPECT_EQ(metricSample(m, "qmk_records_stored_total"), double(server.rows()));
    EXPECT_EQ(metricSample(m, "qmk_records_stored_total"), 20);
    EXPECT_EQ(metricSample(m, "qmk_records_refused_total{reason=\"negative_count\"}"), 1);
    EXPECT_EQ(metricSample(m, "qmk_records_refused_total{reason=\"unusable\"}"), 1);
    EXPECT_EQ(metricSample(m, "qmk_records_refused_total{reason=\"sender\"}"), 0);
    EXPECT_EQ(metricSample(m, "qmk_records_queued"), 0);
    EXPECT_EQ(metricSample(m, "qmk_database_failing"), 0);
    EXPECT_EQ(metricSample(m, "qmk_console_lock_held"), 0);
    const double batches = metricSample(m, "qmk_batches_total");
    EXPECT_GE(batches, 1);
    EXPECT_EQ(metricSample(m, "qmk_commit_seconds_count"), batches);
    EXPECT_EQ(metricSample(m, "qmk_commit_seconds_bucket{le=\"+Inf\"}"), batches);
    EXPECT_GT(metricSample(m, "qmk_last_store_timestamp_seconds"), 1.7e9);

    EXPECT_EQ(curlUnix(socket, "/nothing").status, 404);
    EXPECT_EQ(curlUnix(socket, "/metrics", {"-X", "POST"}).status, 405);
    EXPECT_EQ(server.stop(), 0);
    EXPECT_FALSE(QFile::exists(socket));
}

// A console holding the lock shows in the figures, and the records it holds off are queued.
TEST_P(Metrics, TheConsoleLockAndQueuedRecordsShow)
{
    TdmRegistryCtl().write(settings::MetricsListen, socket);
    ASSERT_TRUE(server.start());
    const TcpSocket console = localsocket::connect(Locations::consoleSocket());
    ASSERT_TRUE(console.sendAll("DBREAD\n"));
    ASSERT_FALSE(readReply(console, 3, 20000).isEmpty());
    server.sendAgent(numberedFrame(1) + numberedFrame(2));
    QByteArray m;
    EXPECT_TRUE(waitUntil(
        [&] {
            m = curlUnix(socket, "/metrics").body;
            return metricSample(m, "qmk_records_queued") == 2 &&
                   metricSample(m, "qmk_records_received_total") == 2;
        },
        20000))
        << m.toStdString();
    EXPECT_EQ(metricSample(m, "qmk_console_lock_held"), 1);
    EXPECT_EQ(metricSample(m, "qmk_agent_sessions"), 1);
}

TEST_P(Metrics, OnlyALoopbackAddressOrASocketIsTaken)
{
    server.captureErrors();
    TdmRegistryCtl().write(settings::MetricsListen, QStringLiteral("0.0.0.0:9464"));
    EXPECT_FALSE(server.start());
    EXPECT_TRUE(server.errors().contains("not a loopback address"))
        << server.errors().toStdString();
}

INSTANTIATE_TEST_SUITE_P(, Metrics, ::testing::Values(Engine::SQLite), engineName);

} // namespace
