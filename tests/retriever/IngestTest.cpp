// Records sent to a real qmkRetriever become database rows.

#include "RetrieverHarness.h"
#include "agent/AgentRecord.h"
#include "retriever/SenderWatch.h"
#include "shared/PrintRecord.h"
#include "shared/Settings.h"
#include "shared/TdmRegistryCtl.h"

#include <QFile>
#include <QScopeGuard>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace qmk;
using namespace qmk::test;

namespace {

class Ingest : public ::testing::TestWithParam<Engine> {
protected:
    TempEnv env;
    RetrieverProcess server{env, GetParam()};
};

// Cases that refuse rows through SQLite triggers.
class IngestSqlite : public ::testing::Test {
protected:
    TempEnv env;
    RetrieverProcess server{env};
};

// A sender that ends its sending side reads how many frames were handled, once they are: stored
// ones, and ones dropped as unusable (a bad time stamp, an overlong frame), but not a frame cut
// off by the end of the stream.
TEST_P(Ingest, EndOfStreamIsAnsweredWithTheCountOfHandledFrames)
{
    ASSERT_TRUE(server.start());
    struct Case {
        const char* name;
        QByteArray bytes;
        QByteArray reply;
    };
    const Case cases[] = {
        {"nothing", "", "ACK 0\n"},
        {"two records", numberedFrame(1) + numberedFrame(2), "ACK 2\n"},
        {"bad time stamp and overlong",
         agentFrame("200913311759590045", 1, 1, 1, "P", "u", "PC") + frame(QByteArray(5000, 'x')),
         "ACK 2\n"},
        {"one, then a frame cut off", numberedFrame(3) + numberedFrame(4).left(50), "ACK 1\n"},
    };
    for (const Case& c : cases) {
        const TcpSocket s = connectTo(server.agentPort());
        ASSERT_TRUE(s.sendAll(c.bytes)) << c.name;
        ASSERT_TRUE(s.endSending()) << c.name;
        EXPECT_EQ(readReply(s, 64, 20000), c.reply) << c.name;
    }
    EXPECT_EQ(server.scalar("SELECT count(*) FROM tblPrintingData"), 3);
}

TEST_P(Ingest, NewUserAndPrinterGetKeysAndDefaults)
{
    ASSERT_TRUE(server.start());
    server.sendAgent(
        agentFrame("200903311759590045", 3, 3, 2, "  Printer A ", " yamada ", "PC01") +
        agentFrame("200903311800000000", 5, 5, 3, "経理部 複合機", "山田", "経理-PC") +
        agentFrame("200903311800010000", 1, 1, 1, "o'neil's printer", "o'neil", "PC'3\"\\,{}") +
        agentFrame("200903311800020000", 2, 2, 1, "PRINTER a", "YAMADA", "pc01"));
    ASSERT_TRUE(server.waitForRows(4));
    EXPECT_EQ(server.text("SELECT UserID, UserName, SectionID, UserRealName FROM tblUserInfo"
                          " ORDER BY UserID"),
              "1|yamada|0|yamada\n2|山田|0|山田\n3|o'neil|0|o'neil\n");
    EXPECT_EQ(server.text("SELECT * FROM tblPrintingMachineInfo ORDER BY PrinterID"),
              "1|Printer A|0|1|Printer A\n2|経理部 複合機|0|2|経理部 複合機\n"
              "3|o'neil's printer|0|3|o'neil's printer\n");
    EXPECT_EQ(server.text("SELECT UserID, PrinterID, ComputerName, DocumentPages, SidesOfPaper,"
                          " SheetsOfPaper, dbDateTime FROM tblPrintingData ORDER BY dbDateTime"),
              "1|1|PC01|3|3|2|2009-03-31T17:59:59.045\n"
              "2|2|経理-PC|5|5|3|2009-03-31T18:00:00.000\n"
              "3|3|PC'3\"\\,{}|1|1|1|2009-03-31T18:00:01.000\n"
              "1|1|pc01|2|2|1|2009-03-31T18:00:02.000\n");
    EXPECT_EQ(server.stop(), 0);
}

TEST_P(Ingest, KeysAreOneAboveTheLargest)
{
    server.scalar("INSERT INTO tblUserInfo(UserID, UserName) VALUES(7, 'old')");
    server.scalar("INSERT INTO tblPrintingMachineInfo(PrinterID, PrinterName) VALUES(41, 'old')");
    ASSERT_TRUE(server.start());
    server.sendAgent(agentFrame("200903311759590045", 1, 1, 1, "new", "new", "PC"));
    ASSERT_TRUE(server.waitForRows(1));
    EXPECT_EQ(server.scalar("SELECT UserID FROM tblUserInfo WHERE UserName = 'new'"), 8);
    EXPECT_EQ(server.scalar("SELECT GroupPrinterID FROM tblPrintingMachineInfo WHERE "
                            "PrinterName = 'new'"),
              42);
}

TEST_P(Ingest, BadRecordsAddUsersAndPrintersButNoData)
{
    ASSERT_TRUE(server.start());
    server.sendAgent(agentFrame("200913311759590045", 1, 1, 1, "P-bad-month", "u-bad", "PC") +
                     "\x03" + // an empty record: empty user and printer names
                     agentFrame("20090331175959xxxx", 1, 1, 1, "P-bad-ms", "u-bad", "PC") +
                     "\x02"
                     "200903311759590045abcdefghijkl"
                     "\x03" + // short, counts not numbers
                     agentFrame("200903311800000000", 1, 1, 1, "P", "u", "PC"));
    ASSERT_TRUE(server.waitForRows(2));
    EXPECT_EQ(server.text("SELECT UserName FROM tblUserInfo ORDER BY UserID"), "u-bad\n\nu\n");
    EXPECT_EQ(server.text("SELECT PrinterName FROM tblPrintingMachineInfo ORDER BY PrinterID"),
              "P-bad-month\n\nP-bad-ms\nP\n");
    EXPECT_EQ(server.text("SELECT UserID, DocumentPages, SidesOfPaper, SheetsOfPaper, ComputerName"
                          " FROM tblPrintingData ORDER BY dbDateTime"),
              "2|0|0|0|\n3|1|1|1|PC\n");
}

TEST_P(Ingest, ResentRecordsAreStoredOnce)
{
    ASSERT_TRUE(server.start());
    const QByteArray a = agentFrame("200903311759590045", 3, 3, 2, "P", "u", "PC");
    const QByteArray b = agentFrame("200903311759590046", 3, 3, 2, "P", "u", "PC");
    server.sendAgent(a);
    server.sendAgent(a + b); // a buffer file sent again after a broken connection
    server.sendAgent(agentFrame("200903311759590045", 3, 3, 2, "P", "u", "PC2"));
    ASSERT_TRUE(server.waitForRows(3));
    ASSERT_TRUE(server.waitUntilIdle());
    EXPECT_EQ(server.scalar("SELECT count(*) FROM tblPrintingData"), 3);
}

// A row the database refuses, in the middle of records sent together (one batch): only it is
// dropped and reported, the others are stored, and all are acknowledged as handled.
TEST_P(Ingest, ARefusedRowInABatchRefusesOnlyItself)
{
    server.captureErrors();
    server.scalar(QString::fromLatin1(
        GetParam() == Engine::SQLite
            ? "CREATE TRIGGER trgRefuse BEFORE INSERT ON tblPrintingData WHEN"
              " NEW.DocumentPages = 99 BEGIN SELECT RAISE(ABORT, 'refused'); END"
            : "ALTER TABLE tblPrintingData ADD CONSTRAINT ckRefuse CHECK"
              " (DocumentPages <> 99)"));
    ASSERT_TRUE(server.start());
    QByteArray bytes;
    for (int n = 0; n < 6; ++n) {
        bytes += agentFrame("2009033118000" + QByteArray::number(n) + "0000", n == 3 ? 99 : 1, 1, 1,
                            "P", "u", "PC");
    }
    const TcpSocket s = connectTo(server.agentPort());
    ASSERT_TRUE(s.sendAll(bytes));
    ASSERT_TRUE(s.endSending());
    EXPECT_EQ(readReply(s, 64, 20000), "ACK 6\n");
    EXPECT_EQ(server.scalar("SELECT count(*) FROM tblPrintingData"), 5);
    EXPECT_EQ(server.scalar("SELECT SUM(Jobs) FROM tblMonthUser"), 5);
    EXPECT_EQ(server.errors().count("record dropped"), 1) << server.errors().toStdString();
}

// A record of the first version leaves colour, paper and exactness empty; one of the second
// version fills them; the second version of a record already stored (by a server that knew only
// the first, say) is that record, not another.
TEST_P(Ingest, BothRecordVersions)
{
    ASSERT_TRUE(server.start());
    const QByteArray v1 = agentFrame("200903311759590045", 3, 2, 1, "P", "u", "PC");
    const QByteArray v2 =
        v1.left(v1.size() - 1) + record::extensionField({3, QStringLiteral("A3"), true}) + '\x03';
    const QByteArray other = agentFrame("200903311759590046", 4, 4, 4, "P", "u", "PC");
    const QByteArray otherV2 = other.left(other.size() - 1) +
                               record::extensionField({0, QStringLiteral("A4"), false}) + '\x03';
    server.sendAgent(v1 + otherV2);
    ASSERT_TRUE(server.waitForRows(2));
    server.sendAgent(v2 + otherV2);
    ASSERT_TRUE(server.waitUntilIdle());
    // NULL shown as "-": the engines' drivers give a NULL number as 0 or as nothing.
    EXPECT_EQ(server.text("SELECT DocumentPages, SidesOfPaper, SheetsOfPaper,"
                          " COALESCE(CAST(ColorPages AS TEXT), '-'), COALESCE(MediaSize, '-'),"
                          " COALESCE(CAST(PagesExact AS TEXT), '-') FROM tblPrintingData"
                          " ORDER BY dbDateTime"),
              "3|2|1|-|-|-\n4|4|4|0|A4|0\n");
    EXPECT_EQ(server.text("SELECT Month, MediaSize, Jobs, DocumentPages, ColorPages"
                          " FROM tblMonthPaper"),
              "2009-03|A4|1|4|0\n");
}

// A record whose user or printer cannot be added is rolled back alone; the records after it in the
// same receive are still written, no transaction stays open, and nothing of the rolled-back
// record is taken for granted later (its new user is added again with the next record).
TEST_F(IngestSqlite, FailedUserOrPrinterStepRollsBackOnlyThatRecord)
{
    server.scalar("CREATE TRIGGER refuseUser BEFORE INSERT ON tblUserInfo"
                  " WHEN NEW.UserName = 'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    server.scalar("CREATE TRIGGER refusePrinter BEFORE INSERT ON tblPrintingMachineInfo"
                  " WHEN NEW.PrinterName = 'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    ASSERT_TRUE(server.start());
    // The connection stays open, so the session is still running when the test looks.
    const TcpSocket agent = connectTo(server.agentPort());
    agent.sendAll(agentFrame("200903311759590001", 1, 1, 1, "P1", "good1", "PC") +
                  agentFrame("200903311759590002", 1, 1, 1, "P2", "bad", "PC") +
                  agentFrame("200903311759590003", 1, 1, 1, "bad", "new", "PC") +
                  agentFrame("200903311759590004", 1, 1, 1, "P3", "good1", "PC") +
                  agentFrame("200903311759590005", 1, 1, 1, "P3", "new", "PC"));
    ASSERT_TRUE(server.waitForRows(3));
    EXPECT_EQ(server.text("SELECT UserID, UserName FROM tblUserInfo ORDER BY UserID"),
              "1|good1\n2|new\n");
    EXPECT_EQ(server.text("SELECT PrinterName FROM tblPrintingMachineInfo ORDER BY PrinterID"),
              "P1\nP3\n");
    EXPECT_EQ(server.scalar("SELECT count(*) FROM tblPrintingData d JOIN tblUserInfo u"
                            " ON u.UserID = d.UserID JOIN tblPrintingMachineInfo p"
                            " ON p.PrinterID = d.PrinterID"),
              3);
    // No transaction is left open: another writer gets in at once.
    EXPECT_TRUE(server.tryWrite("INSERT INTO tblSectionInfo(SectionID) VALUES(1)", 0));
}

// Records that claim what no printer does are refused before the database, told with their
// sender, and acknowledged; a count the agent split over several records is stored whole; a
// limit set while the server runs holds from the next connection on. A sender's refusals of one
// kind are told once a minute.
TEST_P(Ingest, NonsenseIsRefusedAndTold)
{
    server.captureErrors();
    ASSERT_TRUE(server.start());
    const auto stampOf = [](const QDateTime& t) {
        return t.toString("yyyyMMddHHmmss").toLatin1() +
               QByteArray::number(t.time().msec()).rightJustified(4, '0');
    };
    const QByteArray ahead = stampOf(QDateTime::currentDateTime().addDays(2));
    const auto split = [](const QByteArray& stamp, int pages, const QString& printer) {
        QByteArray bytes;
        for (const agent::AgentRecord& part :
             agent::splitToFit({stamp, pages, pages, pages / 2, printer})) {
            bytes += agent::frameFromLine(agent::bufferLine(part, QStringLiteral("u")),
                                          QStringLiteral("PC"));
        }
        return bytes;
    };
    const QByteArray bytes =
        agentFrame("202601010000000000", 3, 3, 2, "P", "u", "PC") +
        agentFrame("202601010000010000", -996, 1, 1, "P", "u", "PC") +
        agentFrame("202601010000020000", 1, 1, -1, "P", "u", "PC") +
        agentFrame(ahead, 1, 1, 1, "P-ahead", "u-ahead", "PC") +
        split("202601010000030000", 15000, QStringLiteral("P-split")) + // two parts, stored
        split("202601010000040000", 60000, QStringLiteral("P-over"));   // seven, two refused
    const TcpSocket s = connectTo(server.agentPort());
    ASSERT_TRUE(s.sendAll(bytes));
    ASSERT_TRUE(s.endSending());
    EXPECT_EQ(readReply(s, 64, 20000), "ACK 13\n");
    EXPECT_EQ(server.text("SELECT p.PrinterName, SUM(d.DocumentPages), SUM(d.SheetsOfPaper)"
                          " FROM tblPrintingData d JOIN tblPrintingMachineInfo p"
                          " ON p.PrinterID = d.PrinterID GROUP BY p.PrinterName"
                          " ORDER BY p.PrinterName"),
              "P|3|2\nP-over|42858|21430\nP-split|15000|7500\n");
    EXPECT_EQ(server.scalar("SELECT count(*) FROM tblUserInfo WHERE UserName = 'u-ahead'"), 0);
    const QString errors = server.errors();
    const QString sender =
        QStringLiteral("record refused from 127.0.0.1 (not enrolled; the record names the computer"
                       " \"PC\"): ");
    EXPECT_EQ(errors.count(sender + "a negative count"), 1) << errors.toStdString();
    EXPECT_EQ(errors.count(sender + "its time stamp"), 1) << errors.toStdString();
    EXPECT_EQ(errors.count(sender + "a job of 51429 pages"), 1) << errors.toStdString();

    TdmRegistryCtl().write(settings::MaxJobCount, 10);
    const TcpSocket again = connectTo(server.agentPort());
    ASSERT_TRUE(again.sendAll(agentFrame("202601010000050000", 11, 1, 1, "P", "u", "PC") +
                              agentFrame("202601010000060000", 10, 10, 10, "P", "u", "PC")));
    ASSERT_TRUE(again.endSending());
    EXPECT_EQ(readReply(again, 64, 20000), "ACK 2\n");
    EXPECT_EQ(server.scalar("SELECT SUM(DocumentPages) FROM tblPrintingData d"
                            " JOIN tblPrintingMachineInfo p ON p.PrinterID = d.PrinterID"
                            " WHERE p.PrinterName = 'P'"),
              13);
    // Told with the next report of its kind, a minute after the last.
    EXPECT_FALSE(server.errors().contains("(10)")) << server.errors().toStdString();
}

// A sender far above its usual rate (a new one: above the floor in a minute) is told once a
// minute, with its figures; its records are stored all the same.
TEST_F(IngestSqlite, ABurstIsTold)
{
    server.captureErrors();
    ASSERT_TRUE(server.start());
    QByteArray bytes;
    const int count = int(retriever::SenderWatch::kBurstFloor) + 50;
    for (int n = 0; n < count; ++n) {
        bytes += numberedFrame(n);
    }
    server.sendAgent(bytes);
    server.sendAgent(numberedFrame(count));
    ASSERT_TRUE(server.waitForRows(count + 1));
    ASSERT_TRUE(server.waitUntilIdle());
    const QString errors = server.errors();
    EXPECT_EQ(errors.count("a burst of records from 127.0.0.1: "), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains(", where it usually sends 0.0 a minute")) << errors.toStdString();
}

// Under systemd (stderr is the journal's stream) a refusal goes to the journal in its native
// protocol, with fields to filter on.
TEST_F(IngestSqlite, ARefusalReachesTheJournalWithItsFields)
{
    server.captureErrors();
    QFile err(server.errorFile());
    ASSERT_TRUE(err.open(QIODevice::WriteOnly));
    struct stat st {};
    ASSERT_EQ(::fstat(err.handle(), &st), 0);
    const QString path = env.path("journal.sock");
    const int journal = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const auto closed = qScopeGuard([&] {
        ::close(journal);
        qunsetenv("JOURNAL_STREAM");
        qunsetenv("QMK_JOURNAL_SOCKET");
    });
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, QFile::encodeName(path).constData(),
                 sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(journal, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    qputenv("JOURNAL_STREAM",
            QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino)));
    qputenv("QMK_JOURNAL_SOCKET", QFile::encodeName(path));
    ASSERT_TRUE(server.start());
    server.sendAgent(agentFrame("202601010000000000", -996, 1, 1, "P", "u", "PC07"));

    pollfd ready{journal, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 20000), 1);
    char buffer[4096];
    const ssize_t n = ::recv(journal, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    const QList<QByteArray> lines = QByteArray(buffer, n).split('\n');
    for (const char* expected :
         {"PRIORITY=4", "SYSLOG_IDENTIFIER=qmkRetriever", "QMK_EVENT=record_refused",
          "QMK_REASON=negative_count", "QMK_ADDRESS=127.0.0.1", "QMK_ENROLLED=0",
          "QMK_COMPUTER=PC07", "QMK_USER=u", "QMK_PRINTER=P"}) {
        EXPECT_TRUE(lines.contains(expected)) << expected << "\n" << QByteArray(buffer, n).data();
    }
    EXPECT_TRUE(lines.value(0).startsWith("MESSAGE=record refused from 127.0.0.1"))
        << lines[0].data();
    EXPECT_FALSE(server.errors().contains("record refused")) << server.errors().toStdString();
}

INSTANTIATE_TEST_SUITE_P(, Ingest, kEngines, engineName);

} // namespace
