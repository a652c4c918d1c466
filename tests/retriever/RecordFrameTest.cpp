/*
 * Checks how records are cut out of an agent's byte stream and how their fields are read from
 * fixed places. Two readers face the same streams: ExtractRecord hands its unfinished tail back
 * for readStream to put before the next receive, while RecordScanner keeps that state itself
 * between the calls scan makes. The field tests need no stream and pass record bytes straight to
 * the record functions.
 */
#include "retriever/RecordFrame.h"
#include "RetrieverHarness.h"
#include "shared/PrintRecord.h"

#include <gtest/gtest.h>

using namespace qmk;
using namespace qmk::retriever;
using namespace qmk::test;

namespace {

// Feeds the stream in receives of the given sizes, as an agent session does, and collects the
// records found.
QList<QByteArray> readStream(const QByteArray& stream, const QList<int>& cuts)
{
    QList<QByteArray> records;
    QByteArray carry;
    qsizetype offset = 0;
    QList<int> sizes = cuts;
    // mid() stops at the end of the stream, so this last receive takes whatever the cuts left;
    // with no cuts there is a single receive.
    sizes << int(stream.size());
    for (int size : sizes) {
        const QByteArray text = carry + stream.mid(offset, size);
        offset += size;
        QByteArray record;
        int pos = 1;
        while ((pos = ExtractRecord(text, int(text.size()), pos, record)) != 0) {
            records << record;
        }
        // The call that returned 0 left the unfinished frame in record, STX included, or nothing
        // if none was open. Without this carry a frame split between two receives would lose its
        // beginning.
        carry = record;
        if (offset >= stream.size()) {
            break;
        }
    }
    return records;
}

const QByteArray kRec1 = agentRecord("200903311759590045", 3, 3, 2, "Printer A", "yamada", "PC01");
const QByteArray kRec2 =
    agentRecord("200904010800000999", 12, 12, 6, "経理部 複合機", "山田太郎", "経理-PC");

TEST(ExtractRecord, SplitAtEveryBytePositionGivesTheSameRecords)
{
    const QByteArray stream = frame(kRec1) + frame(kRec2);
    // Cut 0 makes the first receive empty, and the last cut leaves nothing for a second. Cuts in
    // between also fall inside the multibyte characters of kRec2.
    for (int cut = 0; cut <= stream.size(); ++cut) {
        const auto records = readStream(stream, {cut});
        ASSERT_EQ(records.size(), 2) << "cut at " << cut;
        EXPECT_EQ(records[0], kRec1) << "cut at " << cut;
        EXPECT_EQ(records[1], kRec2) << "cut at " << cut;
    }
    // One byte per receive.
    QList<int> ones(stream.size(), 1);
    EXPECT_EQ(readStream(stream, ones), (QList<QByteArray>{kRec1, kRec2}));
}

TEST(ExtractRecord, FramingCases)
{
    struct Case {
        const char* name;
        QByteArray stream;
        QList<QByteArray> records;
    };
    const Case cases[] = {
        {"junk around frames is ignored",
         "xx\n" + frame(kRec1) + "junk" + frame(kRec2) + "yy",
         {kRec1, kRec2}},
        {"ETX without STX gives an empty record", "abc\x03" + frame(kRec1), {"", kRec1}},
        {"STX inside a frame starts it afresh", "\x02partial" + frame(kRec1), {kRec1}},
        {"short and long frames are handed on",
         frame("short") + frame(kRec1 + "tail"),
         {"short", kRec1 + "tail"}},
        {"a frame cut off at the end is not delivered",
         frame(kRec1) + "\x02" + kRec2.left(40),
         {kRec1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readStream(c.stream, {}), c.records) << c.name;
    }
}

TEST(ExtractRecord, ReturnsPositionAfterFrameAndCarryOver)
{
    QByteArray record;
    const QByteArray text = "ab\x02xyz\x03\x02q";
    // Positions count from 1: the STX is at 3 and the ETX at 7, so the next search starts at 8.
    // There only an STX and q remain, which return 0, meaning no complete frame, and become the
    // carry-over.
    EXPECT_EQ(ExtractRecord(text, int(text.size()), 1, record), 8);
    EXPECT_EQ(record, "xyz");
    EXPECT_EQ(ExtractRecord(text, int(text.size()), 8, record), 0);
    EXPECT_EQ(record, "\x02q");
    EXPECT_EQ(ExtractRecord("abc", 3, 1, record), 0);
    EXPECT_EQ(record, "");
}

// What a scanner finds in the stream fed in receives of chunk bytes: records as they are,
// dropped frames as "dropped:" and their first bytes.
QList<QByteArray> scan(const QByteArray& stream, qsizetype chunk)
{
    QList<QByteArray> found;
    RecordScanner scanner;
    for (qsizetype offset = 0; offset < stream.size(); offset += chunk) {
        const char* data = stream.constData() + offset;
        qsizetype size = std::min(chunk, stream.size() - offset);
        QByteArray record;
        // next() moves data and size past the bytes it has used, so one receive can yield several
        // frames. The scanner is declared outside the outer loop because it holds a frame begun in
        // an earlier receive.
        for (RecordScanner::Result r;
             (r = scanner.next(data, size, record)) != RecordScanner::Result::NeedMore;) {
            found << (r == RecordScanner::Result::Dropped ? "dropped:" + record : record);
        }
    }
    return found;
}

TEST(RecordScanner, AnyCutGivesWhatExtractRecordGives)
{
    const QByteArray stream = "xx\x03" + frame(kRec1) + "\x02partial" + frame(kRec2) + "\x02tail";
    const QList<QByteArray> expected{"", kRec1, kRec2};
    EXPECT_EQ(readStream(stream, {}), expected);
    for (qsizetype chunk : {1, 2, 7, 159, 1000}) {
        EXPECT_EQ(scan(stream, chunk), expected) << chunk;
    }
}

TEST(RecordScanner, OverlongFrameIsDroppedUpToItsEnd)
{
    const qsizetype cap = RecordScanner::kMaxFrame;
    const QByteArray longest = QByteArray(cap, 'y');
    // A frame with exactly kMaxFrame bytes of content is still delivered. The second one exceeds
    // the limit and is reported once, by its first 158 bytes, which are just kRec1; the rest is
    // skipped up to the ETX.
    const QByteArray stream =
        frame(longest) + '\x02' + kRec1 + QByteArray(3 * cap, 'x') + "\x03" + frame(kRec2);
    for (qsizetype chunk : {qsizetype(1), qsizetype(1000), stream.size()}) {
        EXPECT_EQ(scan(stream, chunk), (QList<QByteArray>{longest, "dropped:" + kRec1, kRec2}))
            << chunk;
    }
    // Without its ETX, the dropped frame's bytes are ignored up to the next STX.
    EXPECT_EQ(scan('\x02' + QByteArray(cap + 1, 'x') + frame(kRec2), 1000),
              (QList<QByteArray>{"dropped:" + QByteArray(158, 'x'), kRec2}));
}

TEST(RecordFields, NamesAreTrimmedAndDecoded)
{
    EXPECT_EQ(record::name(kRec2, record::kPrinterName), "経理部 複合機");
    EXPECT_EQ(record::name(kRec2, record::kUserName), "山田太郎");
    EXPECT_EQ(record::name(kRec2, record::kComputerName), "経理-PC");
    const QByteArray padded =
        agentRecord("200903311759590045", 1, 1, 1, "\t Printer B \x01", " o'neil ", "");
    EXPECT_EQ(record::name(padded, record::kPrinterName), "Printer B");
    EXPECT_EQ(record::name(padded, record::kUserName), "o'neil");
    // A short record gives short or empty fields.
    EXPECT_EQ(record::name(kRec1.left(97), record::kUserName), "yam");
    // The user name starts at offset 94, so 97 bytes keep three of its letters, and 100 bytes end
    // before the computer name.
    EXPECT_EQ(record::name(kRec1.left(100), record::kComputerName), "");
}

TEST(RecordFields, DecodeGivesEveryFieldOnce)
{
    const record::Decoded d = record::decode(kRec2);
    EXPECT_EQ(d.timeStamp, record::timeStamp(kRec2));
    EXPECT_EQ(d.printerName, "経理部 複合機");
    EXPECT_EQ(d.userName, "山田太郎");
    EXPECT_EQ(d.computerName, "経理-PC");
    EXPECT_EQ(d.documentPages, record::count(kRec2, record::kDocumentPages));
    EXPECT_EQ(d.sidesOfPaper, record::count(kRec2, record::kSidesOfPaper));
    EXPECT_EQ(d.sheetsOfPaper, record::count(kRec2, record::kSheetsOfPaper));
    const record::Decoded empty = record::decode(QByteArray());
    EXPECT_FALSE(empty.timeStamp);
    EXPECT_TRUE(empty.userName.isEmpty() && empty.printerName.isEmpty());
}

TEST(RecordFields, Counts)
{
    const struct {
        QByteArray field;
        int value;
    } cases[] = {{"   7", 7},    {"  -3", -3},   {"abcd", 0}, {"    ", 0}, {"12 4", 0},
                 {"9999", 9999}, {"-999", -999}, {"7   ", 0}, {"", 0}};
    for (const auto& c : cases) {
        // The 18 zeros fill the time stamp's place, so the field lands on the page count. Blanks
        // may lead a number but not follow it, and a record ending before the field counts as 0.
        const QByteArray r = QByteArray(18, '0') + c.field;
        EXPECT_EQ(record::count(r, record::kDocumentPages), c.value) << c.field.constData();
    }
}

TEST(RecordFields, TimeStamps)
{
    const auto good = record::timeStamp("200903311759590045");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->date(), QDate(2009, 3, 31));
    EXPECT_EQ(good->time(), QTime(17, 59, 59, 45));
    EXPECT_TRUE(record::timeStamp("200802291200000000")); // leap day
    EXPECT_TRUE(record::timeStamp("2009 3 1 0 0 0   1")); // leading blanks in each part
    // In order: month 13, 1000 milliseconds, 29 February outside a leap year, hour 24, minute 60,
    // letters in the milliseconds, an empty text, and year 0 in only 17 characters.
    for (const char* bad :
         {"200913011200000000", "200903311200001000", "200902291200000000", "200903312400000000",
          "200903311260000000", "2009033112000000xx", "", "00000101000000000"}) {
        EXPECT_FALSE(record::timeStamp(bad)) << bad;
    }
}

} // namespace
