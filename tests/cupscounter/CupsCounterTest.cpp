// The CUPS counter source against a private cupsd: the sheet rule on what CUPS really reports,
// and the poll cycle through restarts, a lost spool, a full history and a crash.

#include "shared/cupscounter/CupsCounter.h"
#include "PrintedCases.h"
#include "PrivateCupsd.h"
#include "TestSupport.h"
#include "platform/SettingsStore.h"
#include "platform/TcpSocket.h"
#include "shared/cupscounter/CupsJobs.h"
#include "shared/cupscounter/SheetRule.h"

#include <QProcess>
#include <atomic>
#include <chrono>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace qmk;
using namespace qmk::cupscounter;
using namespace qmk::test;

namespace {

using Outcome = PollResult::Outcome;

#define START_CUPSD(cupsd)                                                                         \
    if (!(cupsd).start()) {                                                                        \
        GTEST_SKIP() << "a private cupsd cannot start: " << (cupsd).error().toStdString();         \
    }

std::optional<StoredValue> counterValue(const QString& name)
{
    return SettingsStore::forRoot(Root::User).read(kCounterKey, name);
}

void setTotal(const QString& name, qint32 value)
{
    SettingsStore::forRoot(Root::User).write(kCounterKey, name, StoredValue::dword(value));
}

struct Totals {
    qint32 pages;
    qint32 sheets;
    QString printer;
    bool operator==(const Totals&) const = default;
};
void PrintTo(const Totals& t, std::ostream* os)
{
    *os << t.pages << "/" << t.sheets << " " << t.printer.toStdString();
}

Totals totals()
{
    auto v = [](const QString& n) { return counterValue(n).value_or(StoredValue::dword(0)); };
    return {v(QStringLiteral("PagesPrinted")).number, v(QStringLiteral("SheetsPrinted")).number,
            counterValue(QStringLiteral("PrinterName")).value_or(StoredValue{}).text};
}

// A private cupsd with a counting queue "office", a second one "annex" and a raw one.
struct CupsFixture : ::testing::Test {
    TempEnv env;
    PrivateCupsd cupsd;
    CupsCounter counter;

    explicit CupsFixture(int maxJobs = 0) : cupsd(maxJobs) {}
    void SetUp() override
    {
        START_CUPSD(cupsd);
        ASSERT_TRUE(cupsd.addQueue(QStringLiteral("office")));
        ASSERT_TRUE(cupsd.addQueue(QStringLiteral("annex")));
        ASSERT_TRUE(cupsd.addQueue(QStringLiteral("raw"), false));
    }
    int printAndWait(const QString& queue, int pages, const QStringList& options = {})
    {
        const int id = cupsd.print(queue, cupsd.pdf(pages), options);
        EXPECT_GT(id, 0);
        EXPECT_TRUE(cupsd.waitIdle());
        return id;
    }
};

// Each row is a case measured on this CUPS: what it reports as printed sides, and the sheets
// that really came out.
TEST_F(CupsFixture, SheetRuleMatchesEveryMeasuredCase)
{
    const QString pdf3 = cupsd.pdf(3);
    const QString pdf1 = cupsd.pdf(1);
    const QString text130 = cupsd.text(130);
    const QString twoSided = QStringLiteral("sides=two-sided-long-edge");
    const QString o = QStringLiteral("-o");
    const QString n = QStringLiteral("-n");
    const struct {
        const char* name;
        QString queue;
        QString file;
        QStringList options;
        int pages;
        int sheets;
    } rows[] = {
        {"3 pages", "office", pdf3, {}, 3, 3},
        {"3 pages, 2 copies", "office", pdf3, {n, "2"}, 6, 6},
        {"3 pages two-sided", "office", pdf3, {o, twoSided}, 3, 2},
        {"3 pages 2-up", "office", pdf3, {o, "number-up=2"}, 2, 2},
        {"3 pages, 2 copies, two-sided, 2-up",
         "office",
         pdf3,
         {n, "2", o, twoSided, o, "number-up=2"},
         4,
         2},
        {"1 page two-sided", "office", pdf1, {o, twoSided}, 1, 1},
        {"3 pages, 2 copies, two-sided (blank backs)", "office", pdf3, {n, "2", o, twoSided}, 8, 4},
        {"pages 1-2 of 3", "office", pdf3, {"-P", "1-2"}, 2, 2},
        {"3 pages, Duplex option", "office", pdf3, {o, "Duplex=DuplexNoTumble"}, 3, 2},
        {"130 lines of text", "office", text130, {}, 3, 3},
        {"raw queue", "raw", pdf3, {}, 0, 0},
    };
    QList<int> ids;
    for (const auto& row : rows) {
        ids.append(cupsd.print(row.queue, row.file, row.options));
        ASSERT_GT(ids.last(), 0) << row.name;
    }
    ASSERT_TRUE(cupsd.waitIdle(60000));
    CupsJobs cups(counter.user());
    const auto jobs = cups.finishedJobs(ids);
    ASSERT_TRUE(jobs) << cups.error().toStdString();
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const auto job = std::find_if(jobs->begin(), jobs->end(),
                                      [&](const FinishedJob& j) { return j.id == ids[i]; });
        ASSERT_NE(job, jobs->end());
        EXPECT_EQ(job->impressions, rows[i].pages) << rows[i].name;
        EXPECT_EQ(sheetsOf(job->impressions, job->copies, isTwoSided(job->sides, job->duplex)),
                  rows[i].sheets)
            << rows[i].name;
    }
    // Listed with their figures a few jobs a request, in id order, the same jobs tell the same.
    QList<FinishedJob> listed;
    for (int next = ids.first();;) {
        const auto page = cups.jobsPrintedFrom(next, 4);
        ASSERT_TRUE(page) << cups.error().toStdString();
        listed += *page;
        if (page->size() < 4) {
            break;
        }
        next = page->last().id + 1;
    }
    QList<FinishedJob> byId = *jobs;
    std::sort(byId.begin(), byId.end(),
              [](const FinishedJob& a, const FinishedJob& b) { return a.id < b.id; });
    EXPECT_EQ(listed, byId);
}

TEST_F(CupsFixture, FirstRunAdoptsThenEachFinishedJobCountsOnce)
{
    printAndWait(QStringLiteral("office"), 3);
    PollResult r = counter.poll();
    EXPECT_EQ(r.outcome, Outcome::Adopted);
    EXPECT_EQ(r.jobs, 1);
    EXPECT_EQ(totals(), (Totals{0, 0, {}}));

    // Nothing new: nothing in the store moves.
    const auto state = counterValue(QStringLiteral("CountedJobs"));
    r = counter.poll();
    EXPECT_EQ(r.outcome, Outcome::Counted);
    EXPECT_EQ(r.jobs, 0);
    EXPECT_EQ(counterValue(QStringLiteral("CountedJobs"))->text, state->text);
    EXPECT_EQ(totals(), (Totals{0, 0, {}}));

    // Two of the user's jobs and one of another user's.
    printAndWait(QStringLiteral("office"), 3, {"-o", "sides=two-sided-long-edge"});
    cupsd.print(QStringLiteral("annex"), cupsd.pdf(1));
    cupsd.print(QStringLiteral("office"), cupsd.pdf(5), {}, QStringLiteral("someone-else"));
    ASSERT_TRUE(cupsd.waitIdle());
    r = counter.poll();
    EXPECT_EQ(r.jobs, 2);
    EXPECT_EQ(totals(), (Totals{4, 3, "annex"}));
    EXPECT_EQ(counter.poll().jobs, 0);
    EXPECT_EQ(totals(), (Totals{4, 3, "annex"}));

    // Jobs that finish out of id order: the held one is counted when it finishes, and names
    // the printer as the last one that printed.
    const int held = cupsd.print(QStringLiteral("annex"), cupsd.pdf(2), {"-H", "hold"});
    printAndWait(QStringLiteral("office"), 1);
    r = counter.poll();
    EXPECT_EQ(r.jobs, 1);
    EXPECT_EQ(totals(), (Totals{5, 4, "office"}));
    ASSERT_TRUE(cupsd.release(held));
    ASSERT_TRUE(cupsd.waitIdle());
    EXPECT_EQ(counter.poll().jobs, 1);
    EXPECT_EQ(totals(), (Totals{7, 6, "annex"}));

    // A job canceled before it printed counts nothing and leaves the printer.
    const int canceled = cupsd.print(QStringLiteral("office"), cupsd.pdf(4), {"-H", "hold"});
    ASSERT_TRUE(cupsd.cancel(canceled));
    r = counter.poll();
    EXPECT_EQ(r.jobs, 1);
    EXPECT_EQ(r.pages, 0);
    EXPECT_EQ(totals(), (Totals{7, 6, "annex"}));

    // Counting adds to what the store holds: a reset of the totals holds.
    setTotal(QStringLiteral("PagesPrinted"), 0);
    setTotal(QStringLiteral("SheetsPrinted"), 0);
    printAndWait(QStringLiteral("office"), 2);
    EXPECT_EQ(counter.poll().jobs, 1);
    EXPECT_EQ(totals(), (Totals{2, 2, "office"}));

    // A dry run counts and writes nothing.
    printAndWait(QStringLiteral("office"), 1);
    r = counter.poll({true, {}});
    EXPECT_EQ(r.pages, 1);
    EXPECT_EQ(r.totalPages, 3);
    EXPECT_EQ(totals(), (Totals{2, 2, "office"}));
    EXPECT_EQ(counter.poll().jobs, 1);
    EXPECT_EQ(totals(), (Totals{3, 3, "office"}));
}

TEST_F(CupsFixture, SurvivesRestartsAndALostSpool)
{
    printAndWait(QStringLiteral("office"), 1);
    printAndWait(QStringLiteral("office"), 1);
    counter.poll();
    printAndWait(QStringLiteral("office"), 2);

    // Stopped: nothing changes, and the poll says so.
    cupsd.stop();
    PollResult r = counter.poll();
    EXPECT_EQ(r.outcome, Outcome::Unreachable);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_EQ(totals(), (Totals{0, 0, {}}));

    // Restarted with its history: the job printed before is counted once.
    ASSERT_TRUE(cupsd.start());
    r = counter.poll();
    EXPECT_EQ(r.jobs, 1) << r.error.toStdString() << int(r.outcome);
    EXPECT_EQ(totals(), (Totals{2, 2, "office"}));
    cupsd.stop();
    ASSERT_TRUE(cupsd.start());
    EXPECT_EQ(counter.poll().jobs, 0);

    // The spool lost: ids start again at 1, below the ones counted, and are counted.
    ASSERT_TRUE(cupsd.loseSpool());
    // Creation times have whole seconds: the new job must be made in a later second than the
    // newest one seen, as it is when a real server loses its spool.
    waitForTheNextSecond();
    const int reused = printAndWait(QStringLiteral("annex"), 3);
    EXPECT_EQ(reused, 1);
    r = counter.poll();
    EXPECT_TRUE(r.idsRestarted);
    EXPECT_EQ(r.jobs, 1);
    EXPECT_EQ(totals(), (Totals{5, 5, "annex"}));
    EXPECT_EQ(counter.poll().jobs, 0);
    printAndWait(QStringLiteral("office"), 1);
    EXPECT_EQ(counter.poll().jobs, 1);
    EXPECT_EQ(totals(), (Totals{6, 6, "office"}));
}

TEST_F(CupsFixture, AKillWhileWritingNeverCountsTwice)
{
    counter.poll();
    printAndWait(QStringLiteral("office"), 3);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CupsCounter::Options options;
        options.insideWrite = [] { raise(SIGKILL); };
        CupsCounter(counter.user()).poll(options);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(totals(), (Totals{0, 0, {}}));
    EXPECT_EQ(counter.poll().jobs, 1);
    EXPECT_EQ(totals(), (Totals{3, 3, "office"}));
    EXPECT_EQ(counter.poll().jobs, 0);
    EXPECT_EQ(totals(), (Totals{3, 3, "office"}));
}

// The history keeps 3 finished jobs.
struct SmallHistory : CupsFixture {
    SmallHistory() : CupsFixture(4) {}
};

TEST_F(SmallHistory, MoreJobsThanTheHistoryHoldsLeaveANoticedGap)
{
    printAndWait(QStringLiteral("office"), 1);
    counter.poll();
    EXPECT_FALSE(lastGap());
    QList<int> ids;
    for (int i = 0; i < 6; ++i) {
        ids.append(printAndWait(QStringLiteral("office"), 2));
    }
    const PollResult r = counter.poll();
    ASSERT_TRUE(r.gap);
    EXPECT_EQ(r.gap->first, ids.first());
    EXPECT_EQ(r.gap->last, ids.at(2));
    EXPECT_EQ(r.jobs, 3);
    EXPECT_EQ(totals(), (Totals{6, 6, "office"}));
    ASSERT_TRUE(lastGap());
    EXPECT_EQ(lastGap()->first, r.gap->first);
    EXPECT_EQ(lastGap()->last, r.gap->last);
    const PollResult again = counter.poll();
    EXPECT_FALSE(again.gap);
    EXPECT_EQ(again.jobs, 0);
}

// A CUPS server that accepts and never answers, and one that answers a byte a second: the poll
// gives up at its deadline, reports the server unreachable and changes nothing.
TEST(CupsCounter, StallingServerFailsThePollAtItsDeadline)
{
    TempEnv env;
    const ScopedEnv deadline("QMK_CUPS_DEADLINE_MS", "3000");
    for (const bool drips : {false, true}) {
        SCOPED_TRACE(drips ? "dripping" : "silent");
        QString error;
        const auto listener = TcpSocket::listen(QStringLiteral("127.0.0.1"), freePort(), &error);
        ASSERT_TRUE(listener) << error.toStdString();
        std::atomic<bool> done{false};
        std::thread server([&] {
            std::vector<TcpSocket> peers;
            while (!done) {
                pollfd fd{listener->fd(), POLLIN, 0};
                if (::poll(&fd, 1, 100) > 0) {
                    peers.push_back(TcpSocket(::accept(listener->fd(), nullptr, nullptr)));
                }
                for (const TcpSocket& p : peers) {
                    char buffer[4096];
                    while (::recv(p.fd(), buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
                    }
                    if (drips) {
                        p.sendAll("H");
                    }
                }
                // A sleep on purpose: the dripping server sends a byte every 900 ms.
                std::this_thread::sleep_for(std::chrono::milliseconds(drips ? 900 : 0));
            }
        });
        const ScopedEnv server_("CUPS_SERVER",
                                "127.0.0.1:" + QByteArray::number(listener->localPort()));
        cupsSetServer(nullptr);
        const auto started = std::chrono::steady_clock::now();
        const PollResult r = CupsCounter(QStringLiteral("alice")).poll();
        const auto took = std::chrono::steady_clock::now() - started;
        done = true;
        server.join();
        cupsSetServer(nullptr);
        EXPECT_EQ(r.outcome, Outcome::Unreachable);
        EXPECT_LT(took, std::chrono::seconds(30));
        EXPECT_FALSE(counterValue(QStringLiteral("PagesPrinted")));
    }
}

// Whether CUPS takes jobs under a name the client chose, under CUPS's shipped policy and under
// the packaged one, as the library tells it and as qmkCupsCounter warns of it.
TEST(CupsUserNames, StockPolicyWarnsAndThePackagedOneDoesNot)
{
    const struct {
        const char* policy;
        UserNames expected;
        bool warns;
    } rows[] = {
        {"stock", UserNames::Unauthenticated, true},
        {"quillmark", UserNames::Authenticated, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.policy);
        TempEnv env;
        PrivateCupsd cupsd;
        START_CUPSD(cupsd);
        EXPECT_EQ(CupsJobs(CupsJobs::defaultUser()).userNames(), UserNames::Unknown); // no queue
        ASSERT_TRUE(cupsd.addQueue(QStringLiteral("office"), false, QLatin1String(row.policy)));
        EXPECT_EQ(CupsJobs(CupsJobs::defaultUser()).userNames(), row.expected);
        // A queue under the open policy beside it is enough for the warning.
        if (!row.warns) {
            ASSERT_TRUE(cupsd.addQueue(QStringLiteral("annex"), false, QStringLiteral("stock")));
            EXPECT_EQ(CupsJobs(CupsJobs::defaultUser()).userNames(), UserNames::Unauthenticated);
            ASSERT_EQ(cupsd.run(QStringLiteral("lpadmin"),
                                {QStringLiteral("-x"), QStringLiteral("annex")}),
                      0);
        }

        QProcess tool;
        tool.start(programPath(QStringLiteral("qmkCupsCounter")), {QStringLiteral("--dry-run")});
        ASSERT_TRUE(tool.waitForFinished(60000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        const QString out = QString::fromUtf8(tool.readAllStandardOutput());
        EXPECT_EQ(out.contains(QLatin1String("warning: CUPS takes jobs under any user name")),
                  row.warns)
            << out.toStdString();
    }
}

} // namespace

// The watcher's counter against what was printed, where the client's CUPS keeps the jobs'
// documents: the same pages, sides, sheets, colour pages and paper as the print server path.
TEST(CupsCounterTruth, CountsWhatWasPrinted)
{
    TempEnv env;
    PrivateCupsd cupsd(0, {}, "PreserveJobFiles Yes");
    START_CUPSD(cupsd);
    ASSERT_TRUE(cupsd.addQueue(QStringLiteral("office")));
    CupsCounter counter;
    ASSERT_EQ(counter.poll().outcome, Outcome::Adopted);
    for (const Printed& p : kPrinted) {
        SCOPED_TRACE(p.user);
        ASSERT_GT(
            cupsd.print(QStringLiteral("office"), cupsd.pdf(p.documentPages, p.a3), p.options), 0);
        ASSERT_TRUE(cupsd.waitIdle());
        const PollResult r = counter.poll();
        ASSERT_EQ(r.outcome, Outcome::Counted) << r.error.toStdString();
        EXPECT_EQ(r.jobs, 1);
        EXPECT_EQ(r.pages, p.pages);
        EXPECT_EQ(r.sides, p.sides);
        EXPECT_EQ(r.sheets, p.sheets);
        EXPECT_EQ(r.colorPages, p.color);
        EXPECT_EQ(r.mediaSize, QString::fromUtf8(p.paper));
        EXPECT_TRUE(r.exact);
    }
}
