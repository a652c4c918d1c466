#include "watcher/core/CounterMonitor.h"
#include "TestSupport.h"
#include "platform/ProcessLauncher.h"
#include "watcher/core/CounterSource.h"

#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

using namespace qmk;
using namespace qmk::watcher;

namespace {

const QString kSource = QStringLiteral("SOFTWARE\\Pagewell");
const QDateTime kNow(QDate(2009, 3, 31), QTime(17, 59, 59, 45));

struct Counters {
    qint32 basePages, baseSheets, pages, sheets;
};

// A monitor whose agent starts are recorded (and succeed unless told otherwise).
struct Fixture {
    test::TempEnv env;
    TdmRegistryCtl reg;
    QStringList started;
    bool startSucceeds = true;
    CounterMonitor monitor{[this](const QString& program, const QString& commandLine) {
                               started << program + "|" + commandLine;
                               return startSucceeds;
                           },
                           [] { return kNow; }};

    Fixture()
    {
        reg.write(settings::AgentPath, "/opt/quillmark/qmkAgent");
        reg.write(settings::FPKeyMain, kSource);
        reg.write(settings::FPKeyPrint, kSource);
        reg.WriteKeyString(HKEY_CURRENT_USER, kSource, "PrinterName", "Printer X");
    }
    void set(const Counters& c)
    {
        reg.WriteKeyInteger(HKEY_CURRENT_USER, kSettingsKey, "PagesPrinted", c.basePages);
        reg.WriteKeyInteger(HKEY_CURRENT_USER, kSettingsKey, "SheetsPrinted", c.baseSheets);
        reg.WriteKeyInteger(HKEY_CURRENT_USER, kSource, "PagesPrinted", c.pages);
        reg.WriteKeyInteger(HKEY_CURRENT_USER, kSource, "SheetsPrinted", c.sheets);
    }
    std::pair<qint32, qint32> baseline() const
    {
        return {reg.ReadKeyInteger(HKEY_CURRENT_USER, kSettingsKey, "PagesPrinted"),
                reg.ReadKeyInteger(HKEY_CURRENT_USER, kSettingsKey, "SheetsPrinted")};
    }
};

TEST(CounterMonitor, PollCases)
{
    const struct {
        const char* name;
        Counters counters;
        const char* numbers; // the three numbers reported; nullptr: no agent start
        std::pair<qint32, qint32> baselineAfter;
    } cases[] = {
        {"pages and sheets moved", {100, 50, 103, 52}, "3 3 2", {103, 52}},
        {"source reset, still at 0", {100, 50, 0, 0}, nullptr, {100, 50}},
        {"source reset, then printed", {100, 50, 4, 2}, "4 4 2", {4, 2}},
        {"sheets below their baseline", {100, 50, 103, 40}, "3 3 40", {103, 40}},
        {"sheets alone moved", {100, 50, 100, 55}, nullptr, {100, 50}},
        {"no baseline yet", {0, 0, 7, 3}, "7 7 3", {7, 3}},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.set(c.counters);
        EXPECT_EQ(f.monitor.Poll(), CounterMonitor::After::Continue) << c.name;
        if (c.numbers) {
            ASSERT_EQ(f.started.size(), 1) << c.name;
            EXPECT_EQ(f.started[0],
                      QStringLiteral("/opt/quillmark/qmkAgent|-x 200903311759590045 %1 "
                                     "Printer X")
                          .arg(QString::fromUtf8(c.numbers)))
                << c.name;
        } else {
            EXPECT_TRUE(f.started.isEmpty()) << c.name;
        }
        EXPECT_EQ(f.baseline(), c.baselineAfter) << c.name;
    }
}

// The CUPS source tells its sides, colour pages and paper: the report is of the second version,
// and the watcher keeps baselines of the sides and colour pages as of the pages.
TEST(CounterMonitor, CupsSourceReportsSidesColourAndPaper)
{
    Fixture f;
    f.reg.write(settings::FPVersion, cupscounter::kSourceVersion);
    f.reg.write(settings::FPKeyMain, kSource);
    f.reg.write(settings::FPKeyPrint, kSource);
    f.set({100, 50, 106, 53});
    const auto write = [&](const QString& name, qint32 base, qint32 total) {
        f.reg.WriteKeyInteger(HKEY_CURRENT_USER, kSettingsKey, name, base);
        f.reg.WriteKeyInteger(HKEY_CURRENT_USER, kSource, name, total);
    };
    write("SidesPrinted", 90, 94);
    write("ColorPagesPrinted", 10, 16);
    f.reg.WriteKeyInteger(HKEY_CURRENT_USER, kSource, "ColorTold", 1);
    f.reg.WriteKeyInteger(HKEY_CURRENT_USER, kSource, "PagesExact", 0);
    f.reg.WriteKeyString(HKEY_CURRENT_USER, kSource, "MediaSize", "A3");
    // The poll of the CUPS server itself is not part of this test: only its totals are read.
    EXPECT_EQ(f.monitor.PollCounters(true), CounterMonitor::After::Continue);
    ASSERT_EQ(f.started.size(), 1);
    EXPECT_EQ(f.started[0],
              "/opt/quillmark/qmkAgent|-x 200903311759590045 6 4 3 #2 6 0 A3 Printer X");
    EXPECT_EQ(f.reg.ReadKeyInteger(HKEY_CURRENT_USER, kSettingsKey, "SidesPrinted"), 94);
    EXPECT_EQ(f.reg.ReadKeyInteger(HKEY_CURRENT_USER, kSettingsKey, "ColorPagesPrinted"), 16);

    // A poll whose jobs did not all tell their colour: no colour pages, the rest as before.
    f.set({106, 53, 107, 54});
    write("SidesPrinted", 94, 95);
    f.reg.WriteKeyInteger(HKEY_CURRENT_USER, kSource, "ColorTold", 0);
    f.reg.WriteKeyInteger(HKEY_CURRENT_USER, kSource, "PagesExact", 1);
    f.reg.WriteKeyString(HKEY_CURRENT_USER, kSource, "MediaSize", "");
    f.monitor.PollCounters(true);
    ASSERT_EQ(f.started.size(), 2);
    EXPECT_EQ(f.started[1],
              "/opt/quillmark/qmkAgent|-x 200903311759590045 1 1 1 #2 - 1 - Printer X");
}

TEST(CounterMonitor, FailedStartKeepsTheBaselineAndReportsTheSumLater)
{
    Fixture f;
    f.set({100, 50, 103, 52});
    f.startSucceeds = false;
    f.monitor.Poll();
    EXPECT_EQ(f.baseline(), std::make_pair(100, 50));
    f.reg.WriteKeyInteger(HKEY_CURRENT_USER, kSource, "PagesPrinted", 110);
    f.startSucceeds = true;
    f.monitor.Poll();
    ASSERT_EQ(f.started.size(), 2);
    EXPECT_TRUE(f.started[1].contains(" 10 10 2 ")) << f.started[1].toStdString();
    EXPECT_EQ(f.baseline(), std::make_pair(110, 52));
}

// An AgentPath the trust check refuses is never launched; the reason is kept for the status
// dialog and offered once for the tray, again only after a start went through in between.
TEST(CounterMonitor, RefusedAgentIsReportedOnceAndTheBaselineStays)
{
    Fixture f;
    bool trusted = false;
    QStringList started;
    CounterMonitor monitor(
        [&](const QString& program, const QString&) {
            started << program;
            return true;
        },
        [] { return kNow; },
        [&](const QString&, QString* why) {
            *why = QStringLiteral("writable by other users");
            return trusted;
        });
    f.set({100, 50, 103, 52});
    monitor.Poll();
    monitor.startAgentAlone();
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(f.baseline(), std::make_pair(100, 50));
    EXPECT_EQ(monitor.agentProblem(),
              "AgentPath「/opt/quillmark/qmkAgent」を起動できません: writable by other users");
    EXPECT_TRUE(monitor.takeNewAgentProblem());
    monitor.Poll();
    EXPECT_FALSE(monitor.takeNewAgentProblem());

    trusted = true;
    monitor.Poll();
    EXPECT_EQ(started.size(), 1);
    EXPECT_EQ(monitor.agentProblem(), "");
    EXPECT_FALSE(monitor.takeNewAgentProblem());
    EXPECT_EQ(f.baseline(), std::make_pair(103, 52));

    trusted = false;
    monitor.startAgentAlone();
    EXPECT_TRUE(monitor.takeNewAgentProblem());
}

TEST(CounterMonitor, PrinterNameWithBlanksArrivesAsSeveralWords)
{
    Fixture f;
    f.reg.WriteKeyString(HKEY_CURRENT_USER, kSource, "PrinterName", "HP LaserJet 4");
    f.set({0, 0, 1, 1});
    f.monitor.Poll();
    ASSERT_EQ(f.started.size(), 1);
    EXPECT_EQ(process::splitCommandLine(f.started[0].section('|', 1)),
              (QStringList{"-x", "200903311759590045", "1", "1", "1", "HP", "LaserJet", "4"}));
}

TEST(CounterMonitor, NoSourceConfiguredReportsNothing)
{
    Fixture f;
    f.set({0, 0, 5, 5});
    f.reg.write(settings::FPKeyMain, "");
    f.monitor.Poll();
    EXPECT_TRUE(f.started.isEmpty());
}

TEST(CounterMonitor, StopFlagEndsAfterTheCounterWork)
{
    Fixture f;
    f.set({100, 50, 103, 52});
    f.reg.write(settings::qmkWatchStop, 2); // left from an earlier stop: ignored
    EXPECT_EQ(f.monitor.Poll(), CounterMonitor::After::Continue);
    f.reg.WriteKeyInteger(HKEY_CURRENT_USER, kSource, "PagesPrinted", 104);
    f.reg.write(settings::qmkWatchStop, 1);
    EXPECT_EQ(f.monitor.Poll(), CounterMonitor::After::Exit);
    EXPECT_EQ(f.started.size(), 2);
    EXPECT_EQ(f.reg.read(settings::qmkWatchStop), 2);
}

TEST(CounterMonitor, PollIntervalFallsBackToFiveSeconds)
{
    Fixture f;
    for (auto [setting, ms] : {std::pair{0, 5000}, {-3, 5000}, {3, 3000}, {1, 1000}}) {
        f.reg.write(settings::MonitorTime, setting);
        EXPECT_EQ(f.monitor.pollIntervalMs(), ms) << setting;
    }
}

TEST(CounterMonitor, TimeStampHasFourDigitMilliseconds)
{
    EXPECT_EQ(CounterMonitor::reportCommandLine(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6)), 1,
                                                1, 0, "P"),
              "-x 202601020304050006 1 1 0 P");
}

TEST(CounterSource, TableOfSources)
{
    EXPECT_EQ(counterSource(0)->keyPrint, "SOFTWARE\\FinePrint2000\\FInePrinters\\FinePrint 2000");
    EXPECT_EQ(counterSource(1)->keyMain, "SOFTWARE\\FinePrint Software\\FinePrint5");
    EXPECT_EQ(counterSource(2)->keyMain, counterSource(2)->keyPrint);
    EXPECT_EQ(counterSource(3)->keyMain, QStringLiteral("SOFTWARE\\Quillmark\\CupsCounter"));
    EXPECT_EQ(counterSource(3)->keyPrint, counterSource(3)->keyMain);
    EXPECT_FALSE(counterSource(4));
}

// The real start: only a program nobody else could have planted is run.
TEST(AgentStart, OnlyTrustedProgramsRunWithTheSplitCommandLine)
{
    test::TempEnv env;
    const QString out = env.path("args");
    const QString script = env.path("agent.sh");
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n").arg(out).toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                     QFile::ExeGroup);
    EXPECT_TRUE(CounterMonitor::startProgram(script, "-x 200903311759590045 1 1 0 \"A B\" C"));
    ASSERT_TRUE(test::waitUntil([&] { return QFile(out).size() > 0; }, 10000));
    QFile args(out);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    // "-x" stands in the program's place (argv[0], which a script does not see).
    EXPECT_EQ(args.readAll(), "200903311759590045\n1\n1\n0\nA B\nC\n");

    f.setPermissions(f.permissions() | QFile::WriteOther);
    EXPECT_FALSE(CounterMonitor::startProgram(script, "-x"));
    EXPECT_FALSE(CounterMonitor::startProgram(env.path("missing"), "-x"));
    EXPECT_FALSE(CounterMonitor::startProgram("", ""));
    EXPECT_FALSE(CounterMonitor::startProgram(env.path(), "")); // a folder
}

} // namespace
