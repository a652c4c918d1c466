// qmkServiceStop against a real qmkRetriever found through its pid file.

#include "RetrieverHarness.h"
#include "TestSupport.h"
#include "platform/RetrieverPidFile.h"
#include "platform/ServiceControl.h"
#include "stoputil/ServiceStopCommand.h"
#include "stoputil/ServiceStopForm.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>

using namespace qmk;
using namespace qmk::test;

namespace {

const QString kStopping = QStringLiteral("nwtRetriever(Service)を停止しています。");
const QString kWasStopped = QStringLiteral("nwtRetriever(Service)は停止しています。");
const QString kStopped = QStringLiteral("nwtRetriever(Service)を停止しました。");
const QString kNotStopped = QStringLiteral("nwtRetriever(Service)が停止しません。");

// A private store, run folder and unit folder (no systemd there: the pid file is the way in),
// with the service's unit written or not.
struct StopFixture {
    TempEnv env;

    explicit StopFixture(bool installed = true)
    {
        if (installed) {
            EXPECT_EQ(ServiceControl().install(programPath(QStringLiteral("qmkRetriever"))), "");
        }
    }
};

// Runs the event loop (the window's timers) for ms milliseconds.
void pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Drives the window until it closes; returns the texts it showed, in order, without repeats.
QStringList runForm(servicestop::TForm1& form, int timeoutMs = 20000)
{
    QStringList shown;
    const QLabel* state = control<QLabel>(form, "Label1");
    auto note = [&] {
        if (shown.isEmpty() || shown.last() != state->text()) {
            shown << state->text();
        }
    };
    form.FormCreate();
    form.show();
    form.FormShow();
    note();
    QElapsedTimer timer;
    timer.start();
    while (form.isVisible() && timer.elapsed() < timeoutMs) {
        pump(50);
        note();
    }
    return shown;
}

// Whether p has ended (it may already have been seen to end while the window's timers ran).
bool ended(QProcess& p)
{
    return p.state() == QProcess::NotRunning || p.waitForFinished(5000);
}

bool alive(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0;
}

} // namespace

TEST(ServiceStop, StopsARunningServerAndEnds)
{
    StopFixture f;
    RetrieverProcess server(f.env);
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(waitUntil([] { return RetrieverPidFile::read().has_value(); }, 5000));

    servicestop::TForm1 form;
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(runForm(form), (QStringList{kStopping, kStopped}));
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_TRUE(ended(server.process()));
    EXPECT_EQ(server.process().exitCode(), 0);
}

TEST(ServiceStop, ProgramEndsWithZeroWhenAlreadyStopped)
{
    StopFixture f;
    const ProcessResult r = runProgram(QStringLiteral("qmkServiceStop"), {}, 10000);
    EXPECT_EQ(r.exitCode, 0);

    servicestop::TForm1 form;
    EXPECT_EQ(runForm(form), QStringList{kWasStopped});
}

TEST(ServiceStop, ProgramStopsTheServerAndEndsWithZero)
{
    StopFixture f;
    RetrieverProcess server(f.env);
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(waitUntil([] { return RetrieverPidFile::read().has_value(); }, 5000));
    const ProcessResult r = runProgram(QStringLiteral("qmkServiceStop"), {}, 15000);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(ended(server.process()));
}

TEST(ServiceStop, NotInstalledShowsWhyAndEnds)
{
    StopFixture f(false);
    servicestop::TForm1 form;
    const QStringList shown = runForm(form);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], ServiceControl().status().errorText);
    EXPECT_FALSE(shown[0].isEmpty());
}

TEST(ServiceStop, StalePidFileSignalsNobody)
{
    StopFixture f;
    // A pid file naming a process that is not the collection server.
    QProcess foreign;
    foreign.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(foreign.waitForStarted());
    // And one naming a process that has ended.
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForFinished());
    for (const qint64 pid : {foreign.processId(), ended.processId()}) {
        ASSERT_TRUE(RetrieverPidFile::write(pid));
        servicestop::TForm1 form;
        EXPECT_EQ(runForm(form), QStringList{kWasStopped}) << pid;
    }
    EXPECT_TRUE(alive(foreign.processId()));
    foreign.kill();
    foreign.waitForFinished();
}

// Whether the process has taken SIGTERM over: caught or ignored, as its signal masks in /proc say.
static bool takesOverTerm(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return false;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:") || line.startsWith("SigIgn:")) {
            if ((line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1) {
                return true;
            }
        }
    }
    return false;
}

// Starts a stand-in server of the server's name that runs the shell trap on SIGTERM, names it in
// the pid file, and waits until its trap is set. Its loop is its own work: the shell runs the
// trap between two of its short sleeps.
static void startStandIn(const StopFixture& f, QProcess& p, const QByteArray& trap)
{
    const QString script = f.env.path("qmkRetriever");
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\ntrap " + trap + " TERM\nwhile :; do sleep 0.1; done\n");
    }
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    p.start(script, {});
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(RetrieverPidFile::write(p.processId()));
    ASSERT_TRUE(waitUntil([&] { return takesOverTerm(p.processId()); }, 10000));
}

TEST(ServiceStop, SlowStopKeepsTheWaitingText)
{
    StopFixture f;
    // A server that needs two seconds to end after SIGTERM.
    QProcess slow;
    startStandIn(f, slow, "'sleep 2; exit 0'");

    servicestop::TForm1 form;
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(runForm(form), (QStringList{kStopping, kStopped}));
    EXPECT_GE(timer.elapsed(), 2500); // waited for the end, then one more second
    EXPECT_TRUE(ended(slow));
}

// A server that ignores SIGTERM: the window gives up after its wait and says so.
TEST(ServiceStop, ServerIgnoringTheStopIsGivenUpOn)
{
    StopFixture f;
    QProcess deaf;
    startStandIn(f, deaf, "''");
    servicestop::TForm1 form(ServiceControl(), 2);
    EXPECT_EQ(runForm(form), (QStringList{kStopping, kNotStopped}));
    EXPECT_TRUE(alive(deaf.processId()));
    deaf.kill();
    deaf.waitForFinished();
}

// Without a display the program says each step on stderr and its code says how it went: no
// window is tried (it would abort), and a stop that fails or never ends is not a success.
TEST(ServiceStop, WithoutADisplayEachStepGoesToStderrAndTheCodeTells)
{
    const ScopedEnv noPlatform("QT_QPA_PLATFORM", {});
    const ScopedEnv noDisplay("DISPLAY", {});
    const ScopedEnv noWayland("WAYLAND_DISPLAY", {});
    ASSERT_FALSE(servicestop::hasDisplay());
    {
        StopFixture f;
        RetrieverProcess server(f.env);
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(waitUntil([] { return RetrieverPidFile::read().has_value(); }, 5000));
        const ProcessResult r = runProgram(QStringLiteral("qmkServiceStop"), {}, 15000);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(kStopped)) << r.err.toStdString();
        EXPECT_TRUE(ended(server.process()));
        const ProcessResult again = runProgram(QStringLiteral("qmkServiceStop"), {}, 15000);
        EXPECT_EQ(again.exitCode, 0);
        EXPECT_TRUE(again.err.contains(kWasStopped)) << again.err.toStdString();
    }
    {
        StopFixture f(false);
        const ProcessResult r = runProgram(QStringLiteral("qmkServiceStop"), {}, 15000);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(ServiceControl().status().errorText)) << r.err.toStdString();
    }
    {
        StopFixture f;
        QProcess deaf;
        startStandIn(f, deaf, "''");
        std::FILE* err = std::tmpfile();
        EXPECT_EQ(servicestop::stopWithoutWindow(ServiceControl(), 2, err), 1);
        std::rewind(err);
        char text[512] = {};
        EXPECT_GT(std::fread(text, 1, sizeof text - 1, err), 0U);
        EXPECT_TRUE(QString::fromUtf8(text).endsWith(kNotStopped + u'\n')) << text;
        std::fclose(err);
        deaf.kill();
        deaf.waitForFinished();
    }
}
