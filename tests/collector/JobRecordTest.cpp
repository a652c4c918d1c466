// A finished job as a print record, and the state file's text.

#include "collector/JobRecord.h"
#include "collector/CollectorState.h"
#include "shared/PrintRecord.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace qmk;
using namespace qmk::collector;
using cupscounter::FinishedJob;

namespace {

// Built from local time, so the stamps expected below, which begin with 20261214153007, match in
// whatever time zone the tests run.
const qint64 kCompleted = QDateTime(QDate(2026, 12, 14), QTime(15, 30, 7)).toSecsSinceEpoch();

// A plain job that turns into a record without notes. Tests change only the fields they look at,
// and copies and sides keep the defaults of FinishedJob.
FinishedJob job(int id, int impressions)
{
    FinishedJob j;
    j.id = id;
    j.created = kCompleted - 5;
    j.completed = kCompleted;
    j.state = 9;
    j.impressions = impressions;
    j.printer = QStringLiteral("office");
    j.user = QStringLiteral("alice");
    j.host = QStringLiteral("pc07");
    return j;
}

JobRecord recordOf(const FinishedJob& j, const QString& server)
{
    return collector::recordOf(j, cupscounter::figuresOfAttributes(j), server);
}

} // namespace

TEST(JobRecord, FieldsOfAJob)
{
    FinishedJob j = job(1234, 8);
    j.copies = 2;
    j.sides = QStringLiteral("two-sided-long-edge");
    j.colorMode = QStringLiteral("color");
    j.media = QStringLiteral("iso_a3_297x420mm");
    const JobRecord r = recordOf(j, QStringLiteral("printsrv"));
    ASSERT_EQ(r.kind, JobRecord::Kind::Record);
    ASSERT_EQ(r.record.size(), record::kRecordSizeV2);
    EXPECT_EQ(record::slice(r.record, record::kTimeStamp), "202612141530070234");
    const record::Decoded d = record::decode(r.record);
    EXPECT_EQ(d.documentPages, 8);
    EXPECT_EQ(d.sidesOfPaper, 8);
    EXPECT_EQ(d.sheetsOfPaper, 4);
    EXPECT_EQ(d.printerName, "office");
    EXPECT_EQ(d.userName, "alice");
    EXPECT_EQ(d.computerName, "pc07");
    // Four sides a copy may hold a blank back: without the document the pages are a bound.
    EXPECT_EQ(d.extension, (record::Extension{8, "A3", false}));
    EXPECT_TRUE(r.notes.isEmpty());
}

// The same job gives the same record every time; two jobs of the same second differ.
TEST(JobRecord, MillisecondsComeFromTheJob)
{
    // Two separate calls must agree byte for byte, so neither the clock nor a random value may
    // feed the milliseconds.
    EXPECT_EQ(recordOf(job(7, 1), "s").record, recordOf(job(7, 1), "s").record);
    EXPECT_NE(recordOf(job(7, 1), "s").record, recordOf(job(8, 1), "s").record);
    // The job number wraps at 1000: 1999 gives 0999 and 2000 gives 0000. Jobs of one second whose
    // numbers differ by a multiple of 1000 therefore share a stamp.
    EXPECT_EQ(stampOf(kCompleted, 1999), "202612141530070999");
    EXPECT_EQ(stampOf(kCompleted, 2000), "202612141530070000");
}

TEST(JobRecord, Cases)
{
    struct Case {
        const char* name;
        std::function<void(FinishedJob&)> change;
        JobRecord::Kind kind;
        QString computer; // expected, for records
        QString user;
        bool noted;
    };
    const QString longName = QString(40, QLatin1Char('u'));
    const Case cases[] = {
        {"local job", [](FinishedJob& j) { j.host = QStringLiteral("localhost"); },
         JobRecord::Kind::Record, "printsrv", "alice", false},
        {"empty host", [](FinishedJob& j) { j.host = QString(); }, JobRecord::Kind::Record,
         "printsrv", "alice", true},
        {"empty user", [](FinishedJob& j) { j.user = QString(); }, JobRecord::Kind::Record, "pc07",
         "", true},
        {"long user", [&](FinishedJob& j) { j.user = longName; }, JobRecord::Kind::Record, "pc07",
         QString(32, QLatin1Char('u')), true},
        {"no completion time", [](FinishedJob& j) { j.completed = 0; }, JobRecord::Kind::Record,
         "pc07", "alice", true},
        // Names CP932 cannot hold merge ("a😀" and "a😁" both "a?"): told, as cut names are.
        {"user outside CP932", [](FinishedJob& j) { j.user = QStringLiteral("a\U0001F600"); },
         JobRecord::Kind::Record, "pc07", "a?", true},
        {"hidden user",
         [](FinishedJob& j) { j.user.reset(); },
         JobRecord::Kind::HeldBack,
         {},
         {},
         true},
        {"hidden host",
         [](FinishedJob& j) { j.host.reset(); },
         JobRecord::Kind::HeldBack,
         {},
         {},
         true},
        {"canceled before a page",
         [](FinishedJob& j) { j.impressions = 0; },
         JobRecord::Kind::NothingPrinted,
         {},
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FinishedJob j = job(5, 3);
        c.change(j);
        const JobRecord r = recordOf(j, QStringLiteral("printsrv"));
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(!r.notes.isEmpty(), c.noted);
        if (c.kind == JobRecord::Kind::Record) {
            ASSERT_EQ(r.record.size(), record::kRecordSizeV2);
            const record::Decoded d = record::decode(r.record);
            EXPECT_EQ(d.computerName, c.computer);
            EXPECT_EQ(d.userName, c.user);
            EXPECT_TRUE(d.timeStamp.has_value());
        }
    }
}

TEST(CollectorState, TextRoundTripAndDamage)
{
    CollectorState s;
    s.settled.from = 12;
    s.settled.seen = 15;
    s.settled.seenCreated = kCompleted;
    s.settled.counted = {{13, kCompleted - 1}};
    s.settled.lastGap = cupscounter::Gap{3, 9, QDateTime(QDate(2026, 12, 1), QTime(8, 0))};
    s.pending = {{11, kCompleted - 9, recordOf(job(11, 2), "s").record},
                 {14, kCompleted, recordOf(job(14, 1), "s").record}};
    s.idsRestarted = QDateTime(QDate(2026, 12, 2), QTime(9, 0));
    s.miss(cupscounter::Gap{3, 9, QDateTime(QDate(2026, 12, 1), QTime(8, 0))});
    s.miss(cupscounter::Gap{10, 10, QDateTime(QDate(2026, 12, 1), QTime(8, 1))});
    s.awaitingFirstJob = true;
    EXPECT_EQ(s.missedJobs, 8);
    EXPECT_EQ(CollectorState::fromJson(s.toJson()), s);
    EXPECT_TRUE(s.isKnown(11, kCompleted - 9)); // buffered
    EXPECT_TRUE(s.isKnown(13, 0));              // settled, creation time unknown
    EXPECT_FALSE(s.isKnown(15, kCompleted));
    s.confirm(1);
    EXPECT_EQ(s.pending.size(), 1);
    EXPECT_EQ(s.pending.first().id, 14);
    for (const char* damaged : {"", "{", "[]", "{\"settled\":{}}",
                                "{\"settled\":{\"from\":1},"
                                "\"pending\":[[1,2,\"\"]]}"}) {
        EXPECT_FALSE(CollectorState::fromJson(damaged)) << damaged;
    }
}
