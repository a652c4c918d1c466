// The server's checks of what a record claims, and its reports of refusals and bursts.

#include "retriever/RecordChecks.h"
#include "agent/AgentRecord.h"
#include "retriever/SenderWatch.h"
#include "shared/PrintRecord.h"

#include <gtest/gtest.h>

using namespace qmk;
using namespace qmk::retriever;

namespace {

const QDateTime kNow(QDate(2026, 12, 15), QTime(12, 0));
constexpr RecordLimits kLimits{20000, 24 * 3600 * 1000};

record::Decoded fields(const QByteArray& stamp, int pages, int sides, int sheets,
                       const QString& printer = QStringLiteral("P"))
{
    const agent::AgentRecord r{stamp, pages, sides, sheets, printer};
    return record::decode(
        agent::frameFromLine(agent::bufferLine(r, QStringLiteral("u")), QStringLiteral("PC"))
            .mid(1, record::kRecordSize));
}

// The agent's records of one count, as the server reads them.
std::vector<record::Decoded> splitParts(const QByteArray& stamp, int pages, int sides, int sheets)
{
    std::vector<record::Decoded> parts;
    for (const agent::AgentRecord& part :
         agent::splitToFit({stamp, pages, sides, sheets, QStringLiteral("P")})) {
        parts.push_back(fields(part.stamp, part.pages, part.sides, part.sheets));
    }
    return parts;
}

TEST(RecordCheck, RefusesNonsenseAndLetsTheRestThrough)
{
    struct Case {
        const char* name;
        record::Decoded record;
        const char* kind; // nullptr: let through
    };
    const Case cases[] = {
        {"ordinary", fields("202612151159590000", 3, 2, 1), nullptr},
        {"at the limit", fields("202612151159590000", 9999, 9999, 9999), nullptr},
        {"negative pages", fields("202612151159590000", -1, 1, 1), "negative count"},
        {"negative sheets", fields("202612151159590000", 1, 1, -999), "negative count"},
        {"a day ahead", fields("202612161200000000", 1, 1, 1), nullptr},
        {"more than a day ahead", fields("202612161200000001", 1, 1, 1), "time stamp ahead"},
        {"years ahead", fields("209912151200000000", 1, 1, 1), "time stamp ahead"},
        {"long ago (a buffer sent late)", fields("200903311759590045", 1, 1, 1), nullptr},
        {"invalid time stamp (the database drops it)", fields("202613151200000000", 1, 1, 1),
         nullptr},
    };
    for (const Case& c : cases) {
        RecordCheck check(kLimits);
        const auto refusal = check.refuses(c.record, kNow);
        EXPECT_EQ(refusal ? refusal->kind : QString(), QString::fromLatin1(c.kind)) << c.name;
    }
    RecordCheck low({100, kLimits.maxAheadMs});
    const auto refusal = low.refuses(fields("202612151159590000", 1, 1, 101), kNow);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind, "count above MaxJobCount");
    EXPECT_TRUE(refusal->reason.contains("101 sheets")) << refusal->reason.toStdString();
}

// A count the agent spread over several records counts whole: within the limit every part is
// let through, beyond it the part that passes it and every later one is refused.
TEST(RecordCheck, TheAgentsSplitPartsCountAsOneJob)
{
    struct Case {
        const char* name;
        QByteArray stamp;
        int pages;
        size_t through;
    };
    const Case cases[] = {
        {"15,000 pages in two parts", "202612151159590000", 15000, 2},
        {"20,000 pages in three parts, going back from the day's end", "202612152359599999", 20000,
         3},
        {"35,000 pages: the first two of four parts", "202612151159590000", 35000, 2},
    };
    for (const Case& c : cases) {
        RecordCheck check(kLimits);
        const auto parts = splitParts(c.stamp, c.pages, c.pages, c.pages / 2);
        ASSERT_GT(parts.size(), 1u) << c.name;
        size_t through = 0;
        for (const record::Decoded& part : parts) {
            through += check.refuses(part, kNow) ? 0u : 1u;
        }
        EXPECT_EQ(through, c.through) << c.name;
    }
    // Separate jobs of one printer, or records of other printers between, are not summed.
    RecordCheck check(kLimits);
    EXPECT_FALSE(check.refuses(fields("202612151159590000", 9999, 1, 1), kNow));
    EXPECT_FALSE(check.refuses(fields("202612151159590002", 9999, 1, 1), kNow));
    EXPECT_FALSE(check.refuses(fields("202612151159590003", 9999, 1, 1, "Q"), kNow));
    EXPECT_FALSE(check.refuses(fields("202612151159590004", 9999, 1, 1), kNow));
    EXPECT_FALSE(check.refuses(fields("202612151159590005", 9999, 1, 1), kNow));
    EXPECT_TRUE(check.refuses(fields("202612151159590006", 9999, 1, 1), kNow));
}

TEST(SenderWatch, RefusalsAreReportedOnceAMinuteWithTheCountBetween)
{
    QStringList lines;
    SenderWatch watch([&](const QString& line, const journal::Fields&) { lines << line; });
    const AgentPeer plain{QStringLiteral("10.0.0.5"), {}, false, {}};
    const AgentPeer enrolled{QStringLiteral("10.0.0.6"), QStringLiteral("PC01"), false, "1A2B"};
    const QByteArray record =
        agent::frameFromLine(agent::bufferLine({"202612151159590000", -5, 1, 1, "P"}, "u"), "PC09")
            .mid(1, record::kRecordSize);
    const auto t0 = SenderWatch::Clock::time_point();
    for (int i = 0; i < 5; ++i) {
        watch.refused(plain, record, "negative count", "a negative count",
                      t0 + std::chrono::seconds(i));
    }
    watch.refused(enrolled, record, "negative count", "a negative count", t0);
    watch.refused(plain, record, "time stamp ahead", "ahead", t0);
    watch.refused(plain, record, "negative count", "a negative count",
                  t0 + std::chrono::seconds(61));
    ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    EXPECT_TRUE(
        lines[0].contains("10.0.0.5 (not enrolled; the record names the computer \"PC09\")"))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains("user \"u\", printer \"P\"")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains("PC01 (certificate 1A2B) at 10.0.0.6")) << lines[1].toStdString();
    EXPECT_TRUE(lines[3].contains("and 4 more")) << lines[3].toStdString();
}

TEST(SenderWatch, ABurstFarAboveTheUsualRateIsReportedOnceAMinute)
{
    QStringList lines;
    SenderWatch watch([&](const QString& line, const journal::Fields&) { lines << line; });
    const AgentPeer steady{QStringLiteral("10.0.0.7"), {}, false, {}};
    auto t = SenderWatch::Clock::time_point();
    // Two hours at 500 a minute: its usual rate, under the floor, never a burst.
    for (int minute = 0; minute < 120; ++minute, t += std::chrono::minutes(1)) {
        watch.received(steady, 500, t);
    }
    EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
    // Far more in a minute (the usual rate is a long average, 433.5 by now): reported once,
    // with the figures.
    for (int i = 0; i < 60; ++i) {
        watch.received(steady, 200, t + std::chrono::seconds(i));
    }
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].endsWith("10.0.0.7: 4400 in the last 22 seconds, where it usually sends"
                                  " 433.5 a minute"))
        << lines[0].toStdString();
    // A new sender with no usual rate: the floor.
    const AgentPeer fresh{QStringLiteral("10.0.0.8"), {}, false, {}};
    watch.received(fresh, SenderWatch::kBurstFloor, t);
    EXPECT_EQ(lines.size(), 1);
    watch.received(fresh, 1, t);
    EXPECT_EQ(lines.size(), 2);
    // A flood that goes on is told once a minute.
    for (int second = 1; second <= 180; ++second) {
        watch.received(fresh, 3000, t + std::chrono::seconds(second));
    }
    EXPECT_EQ(lines.size(), 5) << lines.join('\n').toStdString();
}

} // namespace
