// The collector's health check and metrics, read by curl from the running service between a
// private cupsd and a real qmkRetriever, against what was printed and stored.

#include "MetricsProbe.h"
#include "PrivateCupsd.h"
#include "RetrieverHarness.h"
#include "TestSupport.h"
#include "shared/Settings.h"
#include "shared/TdmRegistryCtl.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace qmk;
using namespace qmk::test;

namespace {

class CollectorMetrics : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(cupsd.start()) << cupsd.error().toStdString();
        ASSERT_TRUE(cupsd.addQueue(QStringLiteral("office")));
        reg.write(settings::IPAddress, QStringLiteral("127.0.0.1"));
        reg.write(settings::CollectorStateDir, env.path(QStringLiteral("state")));
        reg.write(settings::CollectorInterval, 1);
        ASSERT_TRUE(server.start());
        service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    void TearDown() override
    {
        service.terminate();
        service.waitForFinished(20000);
    }
    // Waits until the metrics satisfy condition; the last text read.
    QByteArray metricsWhen(const std::function<bool(const QByteArray&)>& condition)
    {
        QByteArray m;
        waitUntil(
            [&] {
                m = curlUnix(socket, "/metrics").body;
                return condition(m);
            },
            30000);
        return m;
    }

    TempEnv env;
    TdmRegistryCtl reg;
    PrivateCupsd cupsd;
    RetrieverProcess server{env};
    QProcess service;
    const QString socket = env.path("collector.sock");
};

TEST_F(CollectorMetrics, HealthAndFiguresFollowCupsAndTheServer)
{
    // Off as installed: the first run serves nothing.
    service.start(programPath("qmkPrintServerCollector"), {});
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(env.path("state/state.json")); }, 20000));
    EXPECT_EQ(curlUnix(socket, "/health").status, 0);
    service.terminate();
    ASSERT_TRUE(service.waitForFinished(20000));

    // Anything but a loopback address or a socket's path stops the start.
    reg.write(settings::CollectorMetricsListen, QStringLiteral("0.0.0.0:9465"));
    const ProcessResult refused = runProgram("qmkPrintServerCollector", {});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("CollectorMetricsListen names 0.0.0.0"))
        << refused.err.toStdString();

    reg.write(settings::CollectorMetricsListen, socket);
    service.start(programPath("qmkPrintServerCollector"), {});
    ASSERT_TRUE(waitUntil([&] { return curlUnix(socket, "/health").status == 200; }, 20000));
    ASSERT_GT(cupsd.print(QStringLiteral("office"), cupsd.pdf(1), {}, QStringLiteral("alice")), 0);
    ASSERT_GT(cupsd.print(QStringLiteral("office"), cupsd.pdf(2), {}, QStringLiteral("bob")), 0);
    ASSERT_TRUE(server.waitForRows(2, 30000));
    QByteArray m = metricsWhen([](const QByteArray& t) {
        return metricSample(t, "qmk_collector_records_acknowledged_total") == 2;
    });
    EXPECT_TRUE(m.contains("# TYPE qmk_collector_records_buffered gauge")) << m.toStdString();
    EXPECT_EQ(metricSample(m, "qmk_collector_jobs_seen_total"), 2);
    EXPECT_EQ(metricSample(m, "qmk_collector_records_sent_total"), 2);
    EXPECT_EQ(metricSample(m, "qmk_collector_records_refused_total"), 0);
    EXPECT_EQ(metricSample(m, "qmk_collector_jobs_missed_total"), 0);
    EXPECT_EQ(metricSample(m, "qmk_collector_cups_poll_failures_total"), 0);
    EXPECT_GT(metricSample(m, "qmk_collector_last_delivery_timestamp_seconds"), 1.7e9);
    const HttpReply ok = curlUnix(socket, "/health");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "ok\n");

    // The collection server away: the record waits, and after two failed deliveries the health
    // check says so.
    ASSERT_EQ(server.stop(), 0);
    ASSERT_GT(cupsd.print(QStringLiteral("office"), cupsd.pdf(3), {}, QStringLiteral("carol")), 0);
    m = metricsWhen(
        [](const QByteArray& t) { return metricSample(t, "qmk_collector_records_buffered") == 1; });
    EXPECT_EQ(metricSample(m, "qmk_collector_jobs_seen_total"), 3);
    EXPECT_EQ(metricSample(m, "qmk_collector_records_acknowledged_total"), 2);
    HttpReply health;
    EXPECT_TRUE(waitUntil(
        [&] {
            health = curlUnix(socket, "/health");
            return health.status == 503;
        },
        30000));
    EXPECT_TRUE(health.body.contains("the collection server took no records"))
        << health.body.toStdString();

    // CUPS away too: its polls fail, and the health check names it.
    cupsd.stop();
    EXPECT_TRUE(waitUntil(
        [&] {
            health = curlUnix(socket, "/health");
            return health.body.contains("CUPS could not be reached");
        },
        30000))
        << health.body.toStdString();
    EXPECT_GE(
        metricSample(curlUnix(socket, "/metrics").body, "qmk_collector_cups_poll_failures_total"),
        2);

    service.terminate();
    ASSERT_TRUE(service.waitForFinished(20000));
    EXPECT_EQ(service.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(socket));
}

} // namespace
