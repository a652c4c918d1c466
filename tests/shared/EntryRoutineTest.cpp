#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

using namespace qmk;

namespace {

QStringList logLines(const QString& file)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

// Starts a probe that holds its program's lock for holdMs (-1: until it is killed) and waits
// until it has started.
std::unique_ptr<QProcess> startHolder(const QString& program, const QString& log, int holdMs)
{
    auto p = std::make_unique<QProcess>();
    p->start(test::programPath("qmk_entry_probe"), {program, log, QString::number(holdMs)});
    EXPECT_TRUE(test::waitUntil([&] { return !logLines(log).isEmpty(); }, 10000))
        << "the holder did not start";
    return p;
}

struct SecondCopyCase {
    const char* program;
    int exitCode;
    const char* message; // on stderr; empty: nothing shown
};

class SecondCopyTest : public ::testing::TestWithParam<SecondCopyCase> {};

TEST_P(SecondCopyTest, IsHandledAsTheProgramSays)
{
    test::TempEnv env;
    const QString log = env.path("log");
    auto first = startHolder(QString::fromLatin1(GetParam().program), log, -1);
    ASSERT_EQ(logLines(log).size(), 1);
    const auto second =
        test::runProgram("qmk_entry_probe", {QString::fromLatin1(GetParam().program), log, "0"});
    EXPECT_EQ(second.exitCode, GetParam().exitCode);
    EXPECT_EQ(second.err.trimmed(), QString::fromUtf8(GetParam().message));
    first->kill();
    first->waitForFinished();
}

INSTANTIATE_TEST_SUITE_P(
    Programs, SecondCopyTest,
    ::testing::Values(SecondCopyCase{"qmkWatcher", 1, "error: qmkWatcher already Start up"},
                      SecondCopyCase{"qmkConsole", 1, "error: qmkConsole already Start up"},
                      SecondCopyCase{"qmkClientInit", 1, ""},
                      SecondCopyCase{"qmkServerInit", 1, ""},
                      SecondCopyCase{"qmkWatcherStop", 0, ""},
                      SecondCopyCase{"qmkRetriever", 0, ""}),
    [](const auto& p) { return std::string(p.param.program); });

TEST(EntryRoutine, QueuedAgentWaitsForTheRunningOne)
{
    test::TempEnv env;
    const QString log = env.path("log");
    auto first = startHolder("qmkAgent", log, 800);
    const auto second = test::runProgram("qmk_entry_probe", {"qmkAgent", log, "0"});
    first->waitForFinished();
    EXPECT_EQ(second.exitCode, 0);
    const QStringList lines = logLines(log);
    ASSERT_EQ(lines.size(), 4);
    // The second run starts only after the first has ended.
    EXPECT_TRUE(lines[0].endsWith("start") && lines[1].endsWith("end"));
    EXPECT_EQ(lines[0].section(' ', 0, 0), lines[1].section(' ', 0, 0));
    EXPECT_NE(lines[2].section(' ', 0, 0), lines[0].section(' ', 0, 0));
}

TEST(EntryRoutine, LockOfAKilledCopyIsFree)
{
    test::TempEnv env;
    const QString log = env.path("log");
    for (const QString& program : QStringList{"qmkAgent", "qmkWatcher"}) {
        auto first = startHolder(program, log, -1);
        first->kill(); // SIGKILL: no chance to release anything
        first->waitForFinished();
        const auto next = test::runProgram("qmk_entry_probe", {program, log, "0"}, 5000);
        EXPECT_EQ(next.exitCode, 0) << program.toStdString();
    }
}

TEST(EntryRoutine, ErrorInsideTheRunIsShownAndEndsWithZero)
{
    test::TempEnv env;
    const auto r = test::runProgram("qmk_entry_probe", {"qmkAgent", env.path("log"), "0", "throw"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains("boom")) << r.err.toStdString();
}

} // namespace

// Without a usable run folder a program says why, and never that another copy runs.
TEST(EntryRoutine, UnusableRunFolderIsReportedAsSuch)
{
    test::TempEnv env;
    const QString shared = env.path("run");
    ASSERT_TRUE(QDir().mkpath(shared));
    const QFile::Permissions open = QFile::Permissions(0x7777);
    ASSERT_TRUE(QFile::setPermissions(shared, open));
    for (const QString& program : QStringList{"qmkWatcher", "qmkAgent"}) {
        const auto r = test::runProgram("qmk_entry_probe", {program, env.path("log"), "0"});
        EXPECT_EQ(r.exitCode, 1) << program.toStdString();
        EXPECT_TRUE(r.err.contains("run folder")) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("already")) << r.err.toStdString();
    }
    EXPECT_EQ(QFileInfo(shared).permissions(), open); // never re-moded
}
