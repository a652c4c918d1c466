#include "agent/AgentRecord.h"
#include "TestSupport.h"
#include "platform/Cp932.h"

#include <gtest/gtest.h>

using namespace qmk;
using namespace qmk::agent;

TEST(AgentRecord, ParsesTheCommandLineWords)
{
    EXPECT_FALSE(parseAgentWords({}));
    // Stamp, pages and sides are the least a record needs; two words are refused.
    EXPECT_FALSE(parseAgentWords({"200903311759590045", "3"}));

    auto r = parseAgentWords({"200903311759590045", "3", "3"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->sheets, 0);
    EXPECT_EQ(r->printer, "");

    // Numbers are read as far as they go, so " 12x" gives 12. Each printer word is followed by a
    // space, which explains the one at the end of the name.
    r = parseAgentWords({"200903311759590045", " 12x", "-4", "+2", "HP", "LaserJet", "4"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->pages, 12);
    EXPECT_EQ(r->sides, -4);
    EXPECT_EQ(r->sheets, 2);
    EXPECT_EQ(r->printer, "HP LaserJet 4 ");
    EXPECT_EQ(leadingInteger("abc"), 0);
    EXPECT_EQ(leadingInteger(""), 0);
}

TEST(AgentRecord, LineAndFrameHaveTheFixedWidths)
{
    const AgentRecord r{"200903311759590045", 3, 3, 2, "経理部 複合機 "};
    const QByteArray line = bufferLine(r, "山田");
    // 18 bytes of stamp and three counts of 4 make 30; the printer's 64 and the user's 32 bring it
    // to 126.
    ASSERT_EQ(line.size(), 126);
    EXPECT_EQ(line.left(30), "200903311759590045   3   3   2");
    EXPECT_EQ(line.mid(30, 64), cp932::encode("経理部 複合機 ").leftJustified(64, ' '));
    EXPECT_EQ(line.mid(94), cp932::encode("山田").leftJustified(32, ' '));
    const QByteArray frame = frameFromLine(line, "PC01");
    // A start byte, the 126 bytes of the line, 32 for the computer and an end byte make 160, so
    // the computer name begins at offset 127.
    ASSERT_EQ(frame.size(), 160);
    EXPECT_EQ(frame.front(), '\x02');
    EXPECT_EQ(frame.back(), '\x03');
    EXPECT_EQ(frame.mid(127, 32), QByteArray("PC01").leftJustified(32, ' '));
}

TEST(AgentRecord, LongNamesAreCutAtCharacterBoundaries)
{
    // 33 two-byte characters: 66 bytes, more than the printer field holds.
    const QString longName(33, QChar(0x3042));
    const AgentRecord r{"200903311759590045", 1, 1, 1, longName};
    const QByteArray line = bufferLine(r, QString(40, 'u'));
    ASSERT_EQ(line.size(), 126);
    EXPECT_EQ(line.mid(30, 64), cp932::encode(QString(32, QChar(0x3042))));
    EXPECT_EQ(line.mid(94), QByteArray(32, 'u'));
    // A name that would end in half a character is padded instead.
    const QByteArray odd = bufferLine({"200903311759590045", 1, 1, 1, "a" + longName}, "u");
    // The a and 31 two-byte characters take 63 bytes; the next character would need two, so one
    // space fills the field.
    EXPECT_EQ(odd.mid(30, 64), "a" + cp932::encode(QString(31, QChar(0x3042))) + " ");
    EXPECT_EQ(frameFromLine(line, QString(40, 'c')).mid(127, 32), QByteArray(32, 'c'));
}

TEST(AgentRecord, OversizedCountsAreSplitIntoRecordsThatAddUp)
{
    // A four-column count runs from -999 to 9999, and the count needing the most parts decides.
    // 25000 takes three, since two hold only 19998; -5000 takes six, since five reach only -4995.
    const struct {
        int pages, sides, sheets;
        int records;
    } cases[] = {{3, 3, 2, 1},
                 {9999, 9999, 9999, 1},
                 {10000, 10000, 5000, 2},
                 {25000, 25000, 12500, 3},
                 {5, 5, -5000, 6},
                 {99999, 99999, 50000, 11}};
    for (const auto& c : cases) {
        const AgentRecord r{"200912312359590999", c.pages, c.sides, c.sheets, "P"};
        const auto parts = splitToFit(r);
        ASSERT_EQ(parts.size(), c.records) << c.pages;
        qint64 pages = 0, sides = 0, sheets = 0;
        for (const AgentRecord& p : parts) {
            for (int n : {p.pages, p.sides, p.sheets}) {
                EXPECT_TRUE(n <= 9999 && n >= -999) << n;
            }
            pages += p.pages;
            sides += p.sides;
            sheets += p.sheets;
        }
        EXPECT_EQ(pages, c.pages);
        EXPECT_EQ(sides, c.sides);
        EXPECT_EQ(sheets, c.sheets);
        if (c.records > 1) {
            // One millisecond apart, backwards rather than into the next year.
            EXPECT_EQ(parts[0].stamp, "200912312359590999");
            EXPECT_EQ(parts[1].stamp, "200912312359590998");
        }
    }
}

TEST(AgentRecord, PartsStayOnTheDayAndTheirNumberIsBounded)
{
    // Forwards where the day has room, backwards where it has not.
    const auto forward = splitToFit({"200903311759590045", 20000, 20000, 1, "P"});
    ASSERT_EQ(forward.size(), 3);
    EXPECT_EQ(forward[2].stamp, "200903311759590047");
    // Three parts need two later milliseconds, but .998 has only one left before midnight, so the
    // whole series runs backwards.
    const auto backward = splitToFit({"200912312359590998", 20000, 20000, 1, "P"});
    EXPECT_EQ(backward[1].stamp, "200912312359590997");
    EXPECT_EQ(backward[2].stamp, "200912312359590996");

    // Starts as true so that the check for false proves the call wrote it. A count of exactly 9999
    // times kMaxParts still fits.
    bool clamped = true;
    EXPECT_EQ(splitToFit({"200903311759590045", 9999 * kMaxParts, 1, 1, "P"}, &clamped).size(),
              kMaxParts);
    EXPECT_FALSE(clamped);
    for (const int huge : {INT32_MIN, INT32_MAX}) {
        const auto parts = splitToFit({"200912312359590999", huge, huge, huge, "P"}, &clamped);
        EXPECT_TRUE(clamped);
        ASSERT_EQ(parts.size(), kMaxParts);
        qint64 sum = 0;
        for (const AgentRecord& p : parts) {
            sum += p.pages;
        }
        // Beyond the limit the total is cut: every part carries the extreme value of its column.
        EXPECT_EQ(sum, huge < 0 ? -999 * kMaxParts : 9999 * kMaxParts);
        EXPECT_TRUE(parts.back().stamp.startsWith("20091231"));
    }
}

// The watcher's report of the CUPS source: a record of the second version whose extension
// travels in the buffer line and the frame after the first version's fields.
TEST(AgentRecord, SecondVersionWordsLinesAndFrames)
{
    const struct {
        const char* name;
        QStringList words;
        std::optional<int> color;
        std::optional<bool> exact;
        const char* paper;
        const char* printer;
    } cases[] = {
        {"everything told",
         {"200903311759590045", "3", "2", "2", "#2", "3", "1", "A4", "office"},
         3,
         true,
         "A4",
         "office "},
        {"nothing told",
         {"200903311759590045", "3", "3", "3", "#2", "-", "-", "-", "office"},
         std::nullopt,
         std::nullopt,
         "",
         "office "},
        {"a bound, no printer",
         {"200903311759590045", "8", "8", "4", "#2", "0", "0", "Letter"},
         0,
         false,
         "Letter",
         ""},
    };
    for (const auto& c : cases) {
        const auto r = parseAgentWords(c.words);
        ASSERT_TRUE(r) << c.name;
        ASSERT_TRUE(r->extension) << c.name;
        EXPECT_EQ(r->extension->colorPages, c.color) << c.name;
        EXPECT_EQ(r->extension->pagesExact, c.exact) << c.name;
        EXPECT_EQ(r->extension->mediaSize, QString::fromUtf8(c.paper)) << c.name;
        EXPECT_EQ(r->printer, QString::fromUtf8(c.printer)) << c.name;
        const QByteArray line = bufferLine(*r, "yamada");
        ASSERT_EQ(line.size(), 126 + 39) << c.name;
        const QByteArray frame = frameFromLine(line, "PC01");
        ASSERT_EQ(frame.size(), 2 + record::kRecordSizeV2) << c.name;
        const record::Decoded d = record::decode(frame.mid(1, record::kRecordSizeV2));
        EXPECT_EQ(d.computerName, "PC01") << c.name;
        EXPECT_EQ(d.userName, "yamada") << c.name;
        EXPECT_EQ(d.extension, *r->extension) << c.name;
    }
    // Four words after the counts are not enough for the extension: "#2" is then a printer word.
    const auto short2 = parseAgentWords({"200903311759590045", "1", "1", "1", "#2", "1", "1"});
    ASSERT_TRUE(short2);
    EXPECT_FALSE(short2->extension);
    EXPECT_EQ(short2->printer, "#2 1 1 ");

    // Split records share the colour pages as they share the pages.
    auto big = parseAgentWords(
        {"200903311759590045", "20000", "20000", "10000", "#2", "12000", "1", "A3", "office"});
    ASSERT_TRUE(big);
    int color = 0;
    for (const AgentRecord& part : splitToFit(*big)) {
        ASSERT_TRUE(part.extension);
        color += part.extension->colorPages.value_or(0);
        EXPECT_LE(*part.extension->colorPages, part.pages);
        EXPECT_EQ(part.extension->mediaSize, "A3");
    }
    EXPECT_EQ(color, 12000);
}
