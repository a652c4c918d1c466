// The collector's poll against a private cupsd: whose jobs, from where, what they printed, and
// the history's troubles (a restart, a lost spool, an overrun history).

#include "PrivateCupsd.h"
#include "TestSupport.h"
#include "collector/Collector.h"
#include "shared/PrintRecord.h"
#include "shared/cupscounter/CupsCounter.h"
#include "shared/cupscounter/CupsJobs.h"

#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

using namespace qmk;
using namespace qmk::collector;

namespace {

const QString kServer = QStringLiteral("printsrv");

class CollectorCups : public ::testing::Test {
protected:
    void startCupsd(int maxJobs = 0, const QByteArray& jobPrivateAccess = {},
                    const QString& user = {})
    {
        cupsd.emplace(maxJobs, jobPrivateAccess);
        ASSERT_TRUE(cupsd->start()) << cupsd->error().toStdString();
        ASSERT_TRUE(cupsd->addQueue(QStringLiteral("office")));
        ASSERT_TRUE(cupsd->addQueue(QStringLiteral("annex")));
        collector.emplace(std::nullopt, user, kServer);
        ASSERT_EQ(collector->poll().outcome, PollResult::Outcome::Adopted);
    }
    int print(const QString& user, int pages, const QStringList& options = {},
              const QString& queue = QStringLiteral("office"))
    {
        return cupsd->print(queue, cupsd->pdf(pages), options, user);
    }
    // Polls and gives the records it buffered, decoded.
    QList<record::Decoded> poll(PollResult* result = nullptr)
    {
        const qsizetype before = collector->state()->pending.size();
        const PollResult r = collector->poll();
        EXPECT_NE(r.outcome, PollResult::Outcome::Unreachable) << r.error.toStdString();
        if (result) {
            *result = r;
        }
        QList<record::Decoded> rows;
        for (const PendingRecord& p : collector->state()->pending.mid(before)) {
            rows << record::decode(p.record);
        }
        return rows;
    }

    test::TempEnv env;
    std::optional<test::PrivateCupsd> cupsd;
    std::optional<Collector> collector;
};

QString rowText(const record::Decoded& d)
{
    return QStringLiteral("%1 %2 %3 %4/%5/%6")
        .arg(d.userName, d.computerName, d.printerName)
        .arg(d.documentPages)
        .arg(d.sidesOfPaper)
        .arg(d.sheetsOfPaper);
}

} // namespace

// Three users on two computers, a two-sided job with copies, a job canceled before it printed;
// the figures equal those the watcher's CUPS source counts for the same jobs.
TEST_F(CollectorCups, EveryUsersJobsWithTheirFigures)
{
    startCupsd();
    const QStringList users = {"alice", "bob", "carol"};
    // The watcher's source, each user with a store of their own, starts from here too.
    const auto counter = [&](const QString& u) {
        test::ScopedEnv store("QMK_USER_STORE", env.path(u + ".db").toUtf8());
        return cupscounter::CupsCounter(u).poll();
    };
    for (const QString& u : users) {
        counter(u);
    }
    const QStringList pc07 = {"-o", "job-originating-host-name=pc07"};
    ASSERT_GT(print("alice", 3), 0);
    ASSERT_GT(print("bob", 3, pc07 + QStringList{"-n", "2", "-o", "sides=two-sided-long-edge"}), 0);
    ASSERT_GT(print("carol", 1, pc07, QStringLiteral("annex")), 0);
    const int held = print("carol", 2, {"-H", "hold"});
    ASSERT_GT(held, 0);
    ASSERT_TRUE(cupsd->cancel(held));
    ASSERT_TRUE(cupsd->waitIdle());

    PollResult r;
    QStringList rows;
    for (const record::Decoded& d : poll(&r)) {
        rows << rowText(d);
    }
    EXPECT_EQ(rows, QStringList({"alice printsrv office 3/3/3", "bob pc07 office 8/8/4",
                                 "carol pc07 annex 1/1/1"}));
    EXPECT_EQ(r.nothingPrinted, 1);
    EXPECT_TRUE(poll().isEmpty()); // nothing twice

    for (const QString& u : users) {
        const auto counted = counter(u);
        int pages = 0, sheets = 0;
        for (const QString& row : rows.filter(QRegularExpression("^" + u + " "))) {
            const QStringList n = row.section(' ', 3).split('/');
            pages += n[0].toInt();
            sheets += n[2].toInt();
        }
        EXPECT_EQ(counted.pages, pages) << u.toStdString();
        EXPECT_EQ(counted.sheets, sheets) << u.toStdString();
    }
}

// A job canceled part-way counts the pages it printed.
TEST_F(CollectorCups, CanceledPartWay)
{
    startCupsd();
    ASSERT_TRUE(cupsd->addSlowQueue(QStringLiteral("slow")));
    const int job = print("alice", 5, {}, QStringLiteral("slow"));
    ASSERT_GT(job, 0);
    // Printing, with its first pages out.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto jobs = cupscounter::CupsJobs(QString()).finishedJobs({job});
            return jobs && jobs->first().impressions == 2;
        },
        20000));
    ASSERT_TRUE(cupsd->cancel(job));
    ASSERT_TRUE(cupsd->waitIdle());
    const auto rows = poll();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].printerName, "slow");
    EXPECT_EQ(rows[0].documentPages, 2);
    EXPECT_EQ(rows[0].sheetsOfPaper, 2);
}

// A held job waits until it is released and printed, then counts once.
TEST_F(CollectorCups, HeldJobCountsWhenReleased)
{
    startCupsd();
    const int held = print("alice", 2, {"-H", "hold"});
    ASSERT_GT(print("bob", 1), 0);
    ASSERT_TRUE(cupsd->waitIdle());
    const auto first = poll();
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0].userName, "bob");
    EXPECT_EQ(collector->state()->settled.from, held); // the listing keeps an eye on it

    ASSERT_TRUE(cupsd->release(held));
    ASSERT_TRUE(cupsd->waitIdle());
    const auto second = poll();
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(second[0].userName, "alice");
    EXPECT_EQ(second[0].documentPages, 2);
    EXPECT_TRUE(poll().isEmpty());
}

// A waiting job that leaves the history before it finished (purged while held) is a gap, told
// once; the poll goes on with the other jobs.
TEST_F(CollectorCups, WaitingJobPurgedIsAGap)
{
    startCupsd();
    ASSERT_GT(print("dave", 1), 0); // below the held job: the history's lowest stays
    const int held = print("alice", 2, {"-H", "hold"}, QStringLiteral("annex"));
    ASSERT_GT(held, 0);
    ASSERT_TRUE(cupsd->waitIdle());
    EXPECT_EQ(poll().size(), 1);
    // A queue taken away takes its jobs with it.
    ASSERT_EQ(cupsd->run(QStringLiteral("lpadmin"), {"-x", "annex"}), 0);
    ASSERT_GT(print("bob", 1), 0);
    ASSERT_TRUE(cupsd->waitIdle());
    PollResult r;
    const auto rows = poll(&r);
    ASSERT_EQ(r.missed.size(), 1);
    EXPECT_EQ(r.missed[0].first, held);
    EXPECT_EQ(r.missed[0].last, held);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].userName, "bob");
    EXPECT_TRUE(collector->state()->waiting->isEmpty());
    EXPECT_TRUE(poll(&r).isEmpty());
    EXPECT_TRUE(r.missed.isEmpty());
}

// A state written before the list of waiting jobs (the settled ones from its lowest unsettled
// job on listed instead): its first poll tells the waiting jobs apart, and nothing counts twice.
TEST_F(CollectorCups, StateFromBeforeTheWaitingList)
{
    startCupsd();
    const int held = print("alice", 2, {"-H", "hold"});
    const int bob = print("bob", 1);
    ASSERT_TRUE(cupsd->waitIdle());
    CollectorState old; // bob's job delivered, alice's held
    old.settled.from = held;
    old.settled.seen = bob;
    old.settled.seenCreated = QDateTime::currentSecsSinceEpoch();
    old.settled.counted = {{bob, 0}};
    const auto state = CollectorState::fromJson(old.toJson());
    ASSERT_TRUE(state && !state->waiting);
    collector.emplace(*state, QString(), kServer);
    ASSERT_GT(print("carol", 3), 0);
    ASSERT_TRUE(cupsd->waitIdle());
    auto rows = poll();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].userName, "carol");
    ASSERT_TRUE(collector->state()->waiting.has_value());
    ASSERT_EQ(collector->state()->waiting->size(), 1);
    EXPECT_EQ(collector->state()->waiting->first().id, held);

    ASSERT_TRUE(cupsd->release(held));
    ASSERT_TRUE(cupsd->waitIdle());
    rows = poll();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].userName, "alice");
    EXPECT_TRUE(poll().isEmpty());
}

// A backlog longer than a poll takes goes over several polls, each job once, oldest first, past
// a held job that stays in view.
TEST_F(CollectorCups, BacklogOverSeveralPolls)
{
    startCupsd();
    const auto adopted = collector->state();
    collector.emplace(adopted, QString(), kServer, 2);
    const int held = print("alice", 2, {"-H", "hold"});
    ASSERT_GT(held, 0);
    for (int i = 0; i < 5; ++i) {
        ASSERT_GT(print(QStringLiteral("user%1").arg(i), 1 + i), 0);
    }
    ASSERT_TRUE(cupsd->waitIdle());
    QStringList users;
    for (qsizetype n : {2, 2, 1, 0}) {
        const auto rows = poll();
        EXPECT_EQ(rows.size(), n);
        for (const record::Decoded& d : rows) {
            users << d.userName;
        }
        EXPECT_EQ(collector->state()->settled.from, held);
    }
    EXPECT_EQ(users, QStringList({"user0", "user1", "user2", "user3", "user4"}));
}

// A poll takes the jobs into the state one request at a time, so that the first ones can be
// delivered while it asks about the next; a poll ended after a part keeps what it took, and the
// next poll goes on from there.
TEST_F(CollectorCups, PartsTakenOneRequestAtATime)
{
    startCupsd();
    const auto adopted = collector->state();
    collector.emplace(adopted, QString(), kServer, Collector::kJobsPerPoll, 2);
    const int held = print("alice", 2, {"-H", "hold"});
    ASSERT_GT(held, 0);
    for (int i = 0; i < 5; ++i) {
        ASSERT_GT(print(QStringLiteral("user%1").arg(i), 1 + i), 0);
    }
    ASSERT_TRUE(cupsd->waitIdle());
    QList<qsizetype> buffered;
    PollResult r = collector->poll([&] {
        buffered << collector->state()->pending.size();
        EXPECT_EQ(collector->state()->settled.from, held);
        return buffered.size() < 2;
    });
    EXPECT_EQ(r.outcome, PollResult::Outcome::Polled);
    EXPECT_EQ(buffered, QList<qsizetype>({2, 4}));
    collector->confirm(3); // as the collection server confirms them
    QStringList users;
    for (const PendingRecord& p : collector->state()->pending) {
        users << record::decode(p.record).userName;
    }
    EXPECT_EQ(users, QStringList({"user3"}));
    const auto rows = poll(&r);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].userName, "user4");
    EXPECT_TRUE(poll().isEmpty());
    EXPECT_EQ(collector->state()->settled.from, held);
}

// A restart keeps the history: nothing twice. A lost spool starts the ids again: the new jobs
// with old ids still count.
TEST_F(CollectorCups, RestartAndLostSpool)
{
    startCupsd();
    ASSERT_GT(print("alice", 1), 0);
    ASSERT_GT(print("bob", 2), 0);
    ASSERT_TRUE(cupsd->waitIdle());
    ASSERT_EQ(poll().size(), 2);

    cupsd->stop();
    ASSERT_TRUE(cupsd->start());
    ASSERT_GT(print("carol", 3), 0);
    ASSERT_TRUE(cupsd->waitIdle());
    auto rows = poll();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].userName, "carol");

    test::waitForTheNextSecond(); // the new jobs are made in a later second than the old ones
    ASSERT_TRUE(cupsd->loseSpool());
    ASSERT_TRUE(cupsd->addQueue(QStringLiteral("office")));
    EXPECT_EQ(print("dave", 4), 1);
    EXPECT_EQ(print("erin", 5), 2);
    ASSERT_TRUE(cupsd->waitIdle());
    PollResult r;
    rows = poll(&r);
    EXPECT_TRUE(r.idsRestarted);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].userName, "dave");
    EXPECT_EQ(rows[1].userName, "erin");
    EXPECT_TRUE(poll().isEmpty());
}

// More jobs between two polls than the history holds: the lost ones are a gap, told once.
TEST_F(CollectorCups, HistoryOverrunIsAGap)
{
    startCupsd(5); // the history keeps 4 jobs
    ASSERT_GT(print("alice", 1), 0);
    ASSERT_TRUE(cupsd->waitIdle());
    ASSERT_EQ(poll().size(), 1);
    for (int i = 0; i < 7; ++i) {
        ASSERT_GT(print("alice", 1), 0);
        ASSERT_TRUE(cupsd->waitIdle());
    }
    PollResult r;
    const auto rows = poll(&r);
    ASSERT_EQ(r.missed.size(), 1);
    EXPECT_EQ(r.missed[0].first, 2);
    EXPECT_EQ(r.missed[0].last, 4);
    EXPECT_EQ(rows.size(), 4);
    EXPECT_EQ(collector->state()->missedJobs, 3);
    EXPECT_TRUE(poll(&r).isEmpty());
    EXPECT_TRUE(r.missed.isEmpty());
}

// Two jobs alike in user, printer, counts and second are two records.
TEST_F(CollectorCups, AlikeJobsStayApart)
{
    startCupsd();
    const QString file = cupsd->pdf(1);
    ASSERT_GT(cupsd->print("office", file, {}, "alice"), 0);
    ASSERT_GT(cupsd->print("office", file, {}, "alice"), 0);
    ASSERT_TRUE(cupsd->waitIdle());
    const auto& pending = (poll(), collector->state()->pending);
    ASSERT_EQ(pending.size(), 2);
    EXPECT_NE(pending[0].record, pending[1].record);
    EXPECT_EQ(pending[0].record.mid(30), pending[1].record.mid(30)); // the same but for the time
}

// CUPS shows who sent a job only to the users its policy names: a job whose names it hides waits,
// and counts once the collector asks as a user the policy names.
TEST_F(CollectorCups, HiddenNamesWait)
{
    startCupsd(0, "default quillmark", QStringLiteral("stranger"));
    const int job = print("alice", 2);
    ASSERT_TRUE(cupsd->waitIdle());
    PollResult r;
    EXPECT_TRUE(poll(&r).isEmpty());
    ASSERT_EQ(r.heldBack.size(), 1);
    EXPECT_TRUE(r.heldBack[0].contains("JobPrivateAccess"));
    EXPECT_EQ(collector->state()->settled.from, job);

    const auto state = collector->state();
    collector.emplace(state, QStringLiteral("quillmark"), kServer);
    const auto rows = poll(&r);
    EXPECT_TRUE(r.heldBack.isEmpty()) << r.heldBack.join("\n").toStdString();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].userName, "alice");
    EXPECT_EQ(rows[0].computerName, kServer);
}

// Jobs that wait for their names take no room from the new ones: a poll that may take two
// jobs, with two such waiting, still counts a job whose names show.
TEST_F(CollectorCups, WaitingNamesLeaveRoomForNewJobs)
{
    startCupsd(0, "default quillmark", QStringLiteral("stranger"));
    const auto adopted = collector->state();
    collector.emplace(adopted, QStringLiteral("stranger"), kServer, 2);
    print("alice", 1);
    print("bob", 1);
    ASSERT_TRUE(cupsd->waitIdle());
    PollResult r;
    EXPECT_TRUE(poll(&r).isEmpty());
    ASSERT_EQ(r.heldBack.size(), 2);
    print("stranger", 3); // the asking user sees the names of its own jobs
    ASSERT_TRUE(cupsd->waitIdle());
    const auto rows = poll(&r);
    EXPECT_EQ(r.heldBack.size(), 2);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].userName, "stranger");
    EXPECT_EQ(rows[0].documentPages, 3);
}
