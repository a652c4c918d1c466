// qmkAgent runs against a real qmkRetriever.

#include "AgentFixture.h"
#include "platform/SystemInfo.h"
#include "shared/TdmRegistryCtl.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace qmk;
using namespace Qt::StringLiterals;
using namespace qmk::test;

namespace {

// The tests expect zero even when a record could only be buffered, so delivery has to be judged by
// the rows, the Mode setting and the buffer file.
int exitOf(const QStringList& words)
{
    return AgentRun::agent(words).exitCode;
}

TEST_F(AgentRun, RecordReachesTheDatabase)
{
    ASSERT_TRUE(server.start());
    EXPECT_EQ(exitOf({"200903311759590045", "3", "3", "2", "経理部", "複合機", "A3"}), 0);
    ASSERT_TRUE(server.waitForRows(1));
    // The stamp's last four digits are milliseconds, so 0045 is stored as .045. The space that
    // parsing leaves after the last printer word is absent from the stored name.
    EXPECT_EQ(rowsText(), expectedRow("経理部 複合機 A3", 3, 3, 2, "2009-03-31T17:59:59.045"));
    EXPECT_EQ(reg.read(settings::Mode), 0);
    EXPECT_FALSE(QFile::exists(buffer));
}

TEST_F(AgentRun, ServerDownBuffersUntilTheIntervalHasPassed)
{
    // Nobody listens yet.
    EXPECT_EQ(exitOf({"200903311759590001", "1", "1", "1", "P"}), 0);
    // A failed delivery shows as Mode 1 with a nonzero ErrorTime; the next run depends on both.
    EXPECT_EQ(reg.read(settings::Mode), 1);
    EXPECT_NE(reg.read(settings::ErrorTime), 0);
    EXPECT_EQ(bufferLines().size(), 1);

    // Within the interval nothing is tried, even with the server up.
    ASSERT_TRUE(server.start());
    EXPECT_EQ(exitOf({"200903311759590002", "2", "2", "1", "P"}), 0);
    EXPECT_EQ(bufferLines().size(), 2);
    // An empty user table shows that the second run sent nothing, although the server was
    // listening by then.
    EXPECT_EQ(server.scalar("SELECT count(*) FROM tblUserInfo"), 0);

    // The interval is over: the buffer goes first, then the new record; the file is gone.
    reg.write(settings::ErrorTime, qint32(sys::tickCount() - 301000u));
    EXPECT_EQ(exitOf({"200903311759590003", "3", "3", "1", "P"}), 0);
    ASSERT_TRUE(server.waitForRows(3));
    // Joining the page counts 1, 2 and 3 in insertion order gives 123, so a single number checks
    // content and order. Any other order, such as the new record first, would give 312.
    EXPECT_EQ(server.scalar("SELECT group_concat(DocumentPages, '') FROM"
                            " (SELECT DocumentPages FROM tblPrintingData ORDER BY rowid)"),
              123);
    EXPECT_FALSE(QFile::exists(buffer));
    EXPECT_EQ(reg.read(settings::Mode), 0);
    EXPECT_EQ(reg.read(settings::ErrorTime), 0);
}

TEST_F(AgentRun, LocalModeOnlyBuffersAndBufferedEqualsDirect)
{
    ASSERT_TRUE(server.start());
    reg.write(settings::Mode, 2);
    EXPECT_EQ(exitOf({"200903311759590045", "3", "3", "2", "Printer", "A"}), 0);
    EXPECT_EQ(exitOf({"200903311759590046", "1", "1"}), 0); // sheets 0, empty printer
    // Mode 2 outlasts the runs, unlike the Mode 1 of a failure, which a later success clears. The
    // test has to set it back itself.
    EXPECT_EQ(reg.read(settings::Mode), 2);
    const auto lines = bufferLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].size(), 126);

    reg.write(settings::Mode, 0);
    EXPECT_EQ(exitOf({}), 0); // no record: only the buffer is sent
    EXPECT_EQ(exitOf({"200903311759590047", "3", "3", "2", "Printer", "A"}), 0);
    ASSERT_TRUE(server.waitForRows(3));
    // The first two rows went through the buffer and the third went straight to the server; apart
    // from the time, the first and third must be equal.
    EXPECT_EQ(rowsText(), expectedRow("Printer A", 3, 3, 2, "2009-03-31T17:59:59.045") +
                              expectedRow("", 1, 1, 0, "2009-03-31T17:59:59.046") +
                              expectedRow("Printer A", 3, 3, 2, "2009-03-31T17:59:59.047"));
}

// A record of the second version kept in the buffer arrives with its colour, paper and
// exactness.
TEST_F(AgentRun, SecondVersionRecordKeepsItsExtensionThroughTheBuffer)
{
    ASSERT_TRUE(server.start());
    reg.write(settings::Mode, 2);
    EXPECT_EQ(exitOf({"200903311759590045", "6", "4", "3", "#2", "6", "0", "A3", "office"}), 0);
    const auto lines = bufferLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].size(), 126 + 39);
    reg.write(settings::Mode, 0);
    EXPECT_EQ(exitOf({}), 0);
    ASSERT_TRUE(server.waitForRows(1));
    EXPECT_EQ(server.text(u"SELECT DocumentPages, SidesOfPaper, SheetsOfPaper, ColorPages,"
                          " MediaSize, PagesExact FROM tblPrintingData"_s),
              u"6|4|3|6|A3|0\n"_s);
}

TEST_F(AgentRun, IntervalZeroRetriesEveryRunAndMissingAddressCountsAsFailure)
{
    reg.write(settings::Interval, 0);
    reg.write(settings::IPAddress, "");
    ASSERT_TRUE(server.start());
    EXPECT_EQ(exitOf({"200903311759590001", "1", "1", "1", "P"}), 0);
    EXPECT_EQ(reg.read(settings::Mode), 1);
    // ErrorTime stays as the failed run left it, so the immediate retry rests on the zero Interval
    // alone.
    reg.write(settings::IPAddress, "localhost");
    EXPECT_EQ(exitOf({"200903311759590002", "1", "1", "1", "P"}), 0);
    // Two rows mean that the record buffered by the failed run arrived along with the new one.
    EXPECT_TRUE(server.waitForRows(2));
    EXPECT_EQ(reg.read(settings::Mode), 0);
}

TEST_F(AgentRun, LargeCountsArriveAsRecordsThatAddUp)
{
    ASSERT_TRUE(server.start());
    EXPECT_EQ(exitOf({"200903311759590045", "25000", "25000", "12500", "P"}), 0);
    ASSERT_TRUE(server.waitForRows(3));
    EXPECT_EQ(server.scalar("SELECT sum(DocumentPages) FROM tblPrintingData"), 25000);
    EXPECT_EQ(server.scalar("SELECT sum(SidesOfPaper) FROM tblPrintingData"), 25000);
    EXPECT_EQ(server.scalar("SELECT sum(SheetsOfPaper) FROM tblPrintingData"), 12500);
    // The three parts of 9999 or fewer pages differ in their milliseconds, so each keeps a time of
    // its own in the database.
    EXPECT_EQ(server.scalar("SELECT count(DISTINCT dbDateTime) FROM tblPrintingData"), 3);
}

TEST_F(AgentRun, AgentsStartedTogetherBothDeliver)
{
    ASSERT_TRUE(server.start());
    QProcess a, b;
    a.start(programPath("qmkAgent"), {"200903311759590001", "1", "1", "1", "P"});
    b.start(programPath("qmkAgent"), {"200903311759590002", "2", "2", "1", "P"});
    ASSERT_TRUE(a.waitForFinished() && b.waitForFinished());
    EXPECT_EQ(a.exitCode(), 0);
    EXPECT_EQ(b.exitCode(), 0);
    // Exit codes of zero would not show whether a run delivered or merely buffered; the two rows
    // do.
    EXPECT_TRUE(server.waitForRows(2));
}

TEST_F(AgentRun, BufferFileBehindASymlinkIsNotFollowed)
{
    QFile target(env.path("victim"));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("keep\n");
    // Closing flushes the text to disk before the agent runs, so the later read compares against a
    // complete file.
    target.close();
    // The link needs its directory in place, and the fixture has made only the parent.
    QDir().mkpath(QFileInfo(buffer).path());
    ASSERT_TRUE(QFile::link(target.fileName(), buffer));
    // Mode 2 sends the agent to the buffer path without needing a server.
    reg.write(settings::Mode, 2);
    EXPECT_EQ(exitOf({"200903311759590001", "1", "1", "1", "P"}), 0);
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), "keep\n");
}

TEST_F(AgentRun, NewBufferFileIsPrivate)
{
    reg.write(settings::Mode, 2);
    EXPECT_EQ(exitOf({"200903311759590001", "1", "1", "1", "P"}), 0);
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_FALSE(QFile::permissions(buffer) & others);
    // Also guards the check above: a missing file reports no permissions at all and would pass
    // that one.
    EXPECT_TRUE(QFile::permissions(buffer) & QFile::WriteOwner);
}

} // namespace
