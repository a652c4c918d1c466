// qmkAgent runs whose connection is not tried, or fails before everything is sent.

#include "AgentFixture.h"
#include "platform/SystemInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <vector>

using namespace qmk;
using namespace qmk::test;

namespace {

const QByteArray kNew = "200903311759590100";

// Mode 1: whether the run tries the server depends on the unsigned distance from ErrorTime to
// the tick count now, wrapped at 32 bits.
TEST_F(AgentRun, ErrorTimeIsComparedAsAnUnsignedTickDistance)
{
    ASSERT_TRUE(server.start());
    const quint32 now = sys::tickCount();
    struct Case {
        const char* name;
        qint32 errorTime;
        bool retries;
    };
    std::vector<Case> cases = {
        {"failed a second ago", qint32(now - 1000u), false},
        {"failed before the interval", qint32(now - 301000u), true},
        // A larger tick than now: the computer has restarted since.
        {"above the current tick", qint32(now + 5000u), true},
        // A tick past 2^31 is stored as a negative number.
        {"negative, from before a restart", qint32(0x80000000u + 12345u), true},
    };
    if (qint32(now - 1000u) < 0) { // the tick count has passed 2^31 on this computer
        cases.push_back({"negative, a moment ago", qint32(now - 1000u), false});
    }
    int stored = 0;
    for (const auto& c : cases) {
        reg.write(settings::Mode, 1);
        reg.write(settings::ErrorTime, c.errorTime);
        QFile::remove(buffer);
        // Stamps differ: the server keeps one record per user, printer and time.
        const QString stamp = QString::number(200903311759590000 + (&c - cases.data()));
        ASSERT_EQ(agent({stamp, "1", "1", "1", "P"}).exitCode, 0) << c.name;
        if (c.retries) {
            ASSERT_TRUE(server.waitForRows(++stored)) << c.name;
            EXPECT_EQ(reg.read(settings::Mode), 0) << c.name;
            EXPECT_EQ(reg.read(settings::ErrorTime), 0) << c.name;
            EXPECT_FALSE(QFile::exists(buffer)) << c.name;
        } else {
            EXPECT_EQ(reg.read(settings::Mode), 1) << c.name;
            EXPECT_EQ(reg.read(settings::ErrorTime), c.errorTime) << c.name;
            EXPECT_EQ(bufferLines().size(), 1) << c.name;
        }
    }
    EXPECT_TRUE(server.waitUntilIdle());
    EXPECT_EQ(server.scalar("SELECT count(*) FROM tblPrintingData"), stored);
}

TEST_F(AgentRun, NoArgumentsWithinTheIntervalDoesNothing)
{
    writeFile(buffer, line("200903311759590001", 1) + '\n');
    const QDateTime modified = QFileInfo(buffer).lastModified();
    const qint32 errorTime = qint32(sys::tickCount() - 1000u);
    reg.write(settings::Mode, 1);
    reg.write(settings::ErrorTime, errorTime);
    const ResettingListener listener(reg, 1 << 20);

    const ProcessResult run = agent({});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(listener.accepted(), 0);
    EXPECT_EQ(bufferLines(), QList<QByteArray>{line("200903311759590001", 1)});
    EXPECT_EQ(QFileInfo(buffer).lastModified(), modified);
    EXPECT_FALSE(QFileInfo::exists(env.path("cache")));
    EXPECT_EQ(reg.read(settings::Mode), 1);
    EXPECT_EQ(reg.read(settings::ErrorTime), errorTime);
}

// A record that can be neither sent nor kept anywhere is reported lost, and the run fails.
TEST_F(AgentRun, ARecordThatCannotBeKeptFailsTheRun)
{
    writeFile(env.path("notAFolder"), "x");
    reg.write(settings::TempDir, env.path("notAFolder"));
    const ScopedEnv cache("XDG_CACHE_HOME", env.path("notAFolder/cache").toUtf8());
    reg.write(settings::Mode, 2);
    const ProcessResult run = agent({"200903311759590001", "1", "1", "1", "P"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("the record of 200903311759590001 is lost"))
        << run.err.toStdString();
    // Nothing to keep: the run succeeds.
    EXPECT_EQ(agent({}).exitCode, 0);
}

// The connection is reset after five buffered records: every buffered line stays (the server
// gets the sent ones again next time) and the new record follows them.
TEST_F(AgentRun, SendFailingPartWayThroughTheBufferKeepsEveryLine)
{
    QList<QByteArray> kept;
    QByteArray bytes;
    for (int i = 0; i < 20000; ++i) {
        kept << line(QByteArray::number(200903310000000000 + i), 1);
        bytes += kept.back() + '\n';
    }
    writeFile(buffer, bytes);
    {
        const ResettingListener listener(reg, 5 * 160);
        EXPECT_EQ(agent({QString::fromLatin1(kNew), "7", "7", "1", "P"}).exitCode, 0);
        EXPECT_EQ(listener.received(), 5 * 160);
    }
    EXPECT_EQ(reg.read(settings::Mode), 1);
    EXPECT_NE(reg.read(settings::ErrorTime), 0);
    EXPECT_EQ(bufferLines(), kept + QList<QByteArray>{line(kNew, 7)});
}

// The buffer went out whole and was deleted; the reset comes while the new record is sent (a
// count split over a thousand records, more than the connection's buffers hold): the new record
// becomes the buffer's only content.
// The connection is reset once the two buffered records have been read, while the new record's
// thousand parts may all sit in the system's buffers: no write need fail, and the reset alone
// must keep every line (the server stores a record once, so the two read ones come again safely).
TEST_F(AgentRun, ResetAfterTheBufferKeepsEveryLine)
{
    const QList<QByteArray> old{line("200903310000000001", 1), line("200903310000000002", 2)};
    writeFile(buffer, old[0] + '\n' + old[1] + '\n');
    {
        const ResettingListener listener(reg, 2 * 160);
        EXPECT_EQ(agent({QString::fromLatin1(kNew), "9999000", "9999000", "1", "P"}).exitCode, 0);
    }
    EXPECT_EQ(reg.read(settings::Mode), 1);
    const QList<QByteArray> lines = bufferLines();
    ASSERT_EQ(lines.size(), 1002);
    EXPECT_EQ(lines.mid(0, 2), old);
    EXPECT_EQ(lines[2].left(30), kNew + "99999999   1");
    for (const QByteArray& l : lines.mid(2)) {
        EXPECT_TRUE(l.startsWith("20090331")) << l.left(18).toStdString();
    }
}

} // namespace
