// The month totals stay equal to a fresh grouping of the print data through ingest, deletion and
// a killed server; a file made before them is brought up to date.

#include "shared/usage/MonthTotals.h"
#include "ConsoleFixture.h"
#include "RetrieverHarness.h"
#include "console/core/DataDeletion.h"
#include "shared/db/SchemaUpgrades.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace qmk;
using namespace qmk::console;
using namespace Qt::StringLiterals;

namespace {

// Compares the stored totals with what the print rows themselves add up to. Tests insert and
// delete rows directly or through a collection server, then call totalsMismatches, where an empty
// list means agreement. One test turns a fresh file back to the older schema and leaves the
// upgrade to PrintDatabase; another checks splitPeriod without a database. userVersion gives -1
// when the query fails or returns no row, so that a failed read is not taken for version 0.
qint64 userVersion(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    return q.exec(u"PRAGMA user_version"_s) && q.next() ? q.value(0).toLongLong() : -1;
}

// Statements that take out what the schema steps after version made (their tables, triggers and
// trigger functions), latest first, so that a test can start from a database of that version.
QStringList undoStepsAfter(int version, Engine engine)
{
    static const QRegularExpression made(
        uR"(^CREATE\s+(?:OR\s+REPLACE\s+)?(TABLE|TRIGGER|FUNCTION)\s+(?:IF\s+NOT\s+EXISTS\s+)?(\w+))"_s,
        QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    for (const SchemaUpgrade& step : schemaUpgrades()) {
        if (step.version <= version) {
            continue;
        }
        for (const QString& statement : step.statementsFor(engine)) {
            const QRegularExpressionMatch m = made.match(statement.trimmed());
            if (!m.hasMatch()) {
                continue;
            }
            const QString kind = m.captured(1).toUpper();
            if (kind == u"TRIGGER"_s && engine == Engine::PostgreSQL) {
                continue; // goes with its function
            }
            out.prepend(kind == u"FUNCTION"_s ? u"DROP FUNCTION %1() CASCADE"_s.arg(m.captured(2))
                                              : u"DROP %1 %2"_s.arg(kind, m.captured(2)));
        }
    }
    return out;
}

TEST(MonthTotals, AnOlderFileIsBroughtUpToDateWhenOpened)
{
    test::TempEnv env;
    const QString path = env.freshDatabase();
    {
        // Records written into a file of the schema before the month totals.
        QSqlDatabase raw = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"raw"_s);
        raw.setDatabaseName(path);
        ASSERT_TRUE(raw.open());
        // The delivered file as it was before the totals.
        QSqlQuery q(raw);
        for (const char* sql :
             {"DROP TABLE tblMonthCost",
              "DROP TABLE tblMonthSectionCost",
              "DROP TABLE tblPrice",
              "DROP TABLE tblBudget",
              "DROP TABLE tblBudgetNotice",
              "DROP TABLE tblMailOutbox",
              "DROP TABLE tblMailDone",
              "DROP TABLE tblUserMail",
              "DROP TRIGGER trgPrintingDataCostInsert",
              "DROP TRIGGER trgPrintingDataCostDelete",
              "DROP TRIGGER trgPrintingDataCostUpdate",
              "DROP TRIGGER trgUserSectionCostInsert",
              "DROP TRIGGER trgUserSectionCostDelete",
              "DROP TRIGGER trgUserSectionCostUpdate",
              "DROP TABLE tblDirSyncSection",
              "DROP TABLE tblDirSyncRun",
              "DROP TRIGGER trgPrintingDataColorInsert",
              "DROP TRIGGER trgPrintingDataColorDelete",
              "DROP TRIGGER trgPrintingDataColorUpdateOld",
              "DROP TRIGGER trgPrintingDataColorUpdateNew",
              "DROP TABLE tblMonthColor",
              "DROP TRIGGER trgPrintingDataPaperInsert",
              "DROP TRIGGER trgPrintingDataPaperDelete",
              "DROP TRIGGER trgPrintingDataPaperUpdateOld",
              "DROP TRIGGER trgPrintingDataPaperUpdateNew",
              "DROP TABLE tblMonthPaper",
              "ALTER TABLE tblPrintingData DROP COLUMN ColorPages",
              "ALTER TABLE tblPrintingData DROP COLUMN MediaSize",
              "ALTER TABLE tblPrintingData DROP COLUMN PagesExact",
              "DROP INDEX ixPrintingDataUserTime",
              "DROP INDEX ixPrintingDataPrinterTime",
              "DROP INDEX ixPrintingDataComputerTime",
              "CREATE INDEX ixPrintingDataUser ON tblPrintingData (UserID)",
              "CREATE INDEX ixPrintingDataPrinter ON tblPrintingData (PrinterID)",
              "DROP TRIGGER trgPrintingDataTotalsUpdate",
              "DROP TRIGGER trgPrintingDataKeyTotalsUpdate",
              "DROP TRIGGER trgUserSectionInsert",
              "DROP TRIGGER trgUserSectionDelete",
              "DROP TRIGGER trgUserSectionUpdate",
              "DROP TABLE tblMonthSection",
              "DROP TRIGGER trgPrintingDataKeyTotalsInsert",
              "DROP TRIGGER trgPrintingDataKeyTotalsDelete",
              "DROP TABLE tblTotalUser",
              "DROP TABLE tblTotalPrinter",
              "DROP TABLE tblTotalComputer",
              "DROP TABLE tblTotalUserPrinter",
              "DROP TRIGGER trgPrintingDataTotalsInsert",
              "DROP TRIGGER trgPrintingDataTotalsDelete",
              "DROP TABLE tblMonthUser",
              "DROP TABLE tblMonthPrinter",
              "DROP TABLE tblMonthComputer",
              "DROP TABLE tblMonthUserPrinter",
              "PRAGMA user_version = 0",
              "INSERT INTO tblUserInfo (UserID, UserName, SectionID) VALUES (1, 'a', 7),"
              " (2, 'b', 8)"}) {
            ASSERT_TRUE(q.exec(QString::fromLatin1(sql))) << sql;
        }
        for (int i = 0; i < 50; ++i) {
            ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO tblPrintingData" QMK_DATA_COLUMNS
                                              "VALUES (%1, %2, 'pc%3',"
                                              " %4, 1, 1, '2025-0%5-10T10:00:00.000')")
                                   .arg(i % 3)
                                   .arg(i % 4)
                                   .arg(i % 2)
                                   .arg(i)
                                   .arg(1 + i % 5)));
        }
        q = QSqlQuery();
        raw.close();
    }
    QSqlDatabase::removeDatabase(u"raw"_s);
    PrintDatabase pdb(u"old"_s, path);
    EXPECT_EQ(userVersion(pdb.database()), schemaUpgrades().back().version);
    EXPECT_EQ(test::totalsMismatches(pdb.database()), QStringList());
    QSqlQuery q(pdb.database());
    ASSERT_TRUE(q.exec(u"SELECT SUM(Jobs) FROM tblMonthComputer"_s) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 50);
    // The indexes by key and time in place of those by user and by printer alone.
    EXPECT_EQ(test::rowsOf(pdb.database(), u"SELECT name FROM sqlite_master WHERE type = 'index'"
                                           " AND tbl_name = 'tblPrintingData'"_s),
              (QStringList{u"ixPrintingDataComputerTime"_s, u"ixPrintingDataDateTime"_s,
                           u"ixPrintingDataPrinterTime"_s, u"ixPrintingDataUserTime"_s}));
}

class MonthTotalsOn : public ::testing::TestWithParam<Engine> {};

TEST_P(MonthTotalsOn, ExactThroughInsertsAndDeletions)
{
    test::ConsoleDb f(GetParam());
    // Steps of 40000 seconds spread the 200 rows from 1 January to 3 April 2025. The computer name
    // alternates between two letter cases, so the totals and the fresh grouping must agree on
    // whether that is one computer.
    for (int i = 0; i < 200; ++i) {
        f.addRecord(i % 7, i % 3, i % 2 ? u"PC-a"_s : u"pc-A"_s, i % 11, i % 5, i % 4,
                    toDbDateTime(QDateTime(QDate(2025, 1, 1), QTime(0, 0)).addSecs(i * 40000)));
    }
    EXPECT_EQ(f.totalsMismatches(), QStringList());
    // Takes January whole, rows 0 to 66; row 67 falls at 00:26:40 on 1 February.
    f.exec(u"DELETE FROM tblPrintingData WHERE dbDateTime < '2025-02-01T00:00:00.000'"_s);
    // Cuts inside a month for one user: of user 3's March rows, 129 to 157 go and 164 to 192 stay,
    // so the month's totals must shrink without disappearing.
    f.exec(u"DELETE FROM tblPrintingData WHERE UserID = 3 AND dbDateTime < '2025-03-15'"_s);
    EXPECT_EQ(f.totalsMismatches(), QStringList());
    // With no print rows left, the totals rows must be gone too, not kept with counts of zero.
    f.exec(u"DELETE FROM tblPrintingData"_s);
    EXPECT_EQ(f.rows(u"SELECT COUNT(*) FROM tblMonthUser UNION ALL SELECT COUNT(*) FROM"
                     " tblMonthUserPrinter"_s),
              (QStringList{u"0"_s, u"0"_s}));
}

// Colour and paper counted apart: every record that tells one of them in the paper totals, those
// that tell their colour in the colour totals; through inserts, updates and deletions, and from
// the records already there when the colour totals' step runs.
TEST_P(MonthTotalsOn, ColourAndPaperTotalsExact)
{
    test::ConsoleDb f(GetParam());
    using Told = test::ConsoleDb::Told;
    const QList<Told> kinds{{3, u"A4"_s},
                            {std::nullopt, u"A3"_s},
                            {0, QString(), 0},
                            {std::nullopt, QString(), std::nullopt},
                            {5, u"A4"_s, std::nullopt}};
    const auto addAll = [&](int from) {
        for (int i = from; i < from + 60; ++i) {
            f.addRecord(i % 4, i % 3, i % 2 ? u"PC-a"_s : u"pc-A"_s, 5 + i % 7, 4, 2,
                        toDbDateTime(QDateTime(QDate(2025, 1, 1), QTime(0, 0)).addSecs(i * 90000)),
                        kinds[i % kinds.size()]);
        }
    };
    addAll(0);
    EXPECT_EQ(f.totalsMismatches(), QStringList());
    f.exec(u"UPDATE tblPrintingData SET ColorPages = 2 WHERE ColorPages IS NULL AND UserID = 1"_s);
    f.exec(u"UPDATE tblPrintingData SET ColorPages = NULL, MediaSize = 'B5' WHERE UserID = 2"_s);
    f.exec(u"DELETE FROM tblPrintingData WHERE UserID = 3 AND dbDateTime < '2025-02-10'"_s);
    EXPECT_EQ(f.totalsMismatches(), QStringList());
    EXPECT_GT(f.rows(u"SELECT COUNT(*) FROM tblMonthColor"_s).value(0).toInt(), 0);

    // A database from before the colour totals, with told records in it.
    QStringList before = undoStepsAfter(7, GetParam());
    before << (GetParam() == Engine::SQLite ? u"PRAGMA user_version = 7"_s
                                            : u"UPDATE tblSchemaVersion SET Version = 7"_s);
    for (const QString& sql : before) {
        f.exec(sql);
    }
    addAll(100);
    PrintDatabase upgraded(u"upgraded"_s, f.path());
    EXPECT_EQ(test::totalsMismatches(upgraded.database()), QStringList());
    EXPECT_EQ(test::rowsOf(upgraded.database(), u"SELECT SUM(Jobs) FROM tblMonthColor"_s),
              test::rowsOf(upgraded.database(),
                           u"SELECT COUNT(*) FROM tblPrintingData WHERE ColorPages IS NOT NULL"_s));
}

TEST(MonthTotals, PeriodsSplitIntoWholeMonthsAndParts)
{
    const auto t = [](int y, int m, int d, int h = 0) {
        return QDateTime(QDate(y, m, d), QTime(h, 0));
    };
    struct Case {
        const char* name;
        Period period;
        QStringList parts; // first, end month, head range, tail range
    };
    // The end month is not itself included: 2025-11 to 2026-02 means November, December and
    // January. A part with nothing in it has equal bounds. A period inside one month names no
    // months and lies entirely in the head.
    const QList<Case> cases{
        {"whole months",
         {t(2025, 11, 1), t(2026, 2, 1)},
         {u"2025-11"_s, u"2026-02"_s, u"2025-11-01T00:00:00.000"_s, u"2025-11-01T00:00:00.000"_s,
          u"2026-02-01T00:00:00.000"_s, u"2026-02-01T00:00:00.000"_s}},
        {"partial last month",
         {t(2001, 1, 1), t(2027, 2, 28, 15)},
         {u"2001-01"_s, u"2027-02"_s, u"2001-01-01T00:00:00.000"_s, u"2001-01-01T00:00:00.000"_s,
          u"2027-02-01T00:00:00.000"_s, u"2027-02-28T15:00:00.000"_s}},
        {"inside one month",
         {t(2025, 3, 5), t(2025, 3, 9)},
         {QString(), QString(), u"2025-03-05T00:00:00.000"_s, u"2025-03-09T00:00:00.000"_s,
          u"2025-03-09T00:00:00.000"_s, u"2025-03-09T00:00:00.000"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PeriodParts p = splitPeriod(c.period);
        EXPECT_EQ(
            (QStringList{p.firstMonth, p.endMonth, p.headStart, p.headEnd, p.tailStart, p.tailEnd}),
            c.parts);
    }
}

// A real server takes records while it is killed and restarted, and the console deletes some;
// the totals stay those of the rows that are there.
TEST_P(MonthTotalsOn, ExactAfterAKilledServerAndDeletions)
{
    test::TempEnv env;
    test::RetrieverProcess server(env, GetParam());
    // Frames are 1500 seconds apart from 20 December 2025, 09:00, so 0 to 669 fall in that
    // December and the later ones in the months after it.
    const auto frame = [](int n) {
        const QDateTime t = QDateTime(QDate(2025, 12, 20), QTime(9, 0)).addSecs(qint64(n) * 1500);
        const QByteArray stamp = t.toString(u"yyyyMMddHHmmss"_s).toLatin1() + "0000";
        return test::agentFrame(stamp, 1 + n % 6, 1 + n % 4, 1 + n % 3, u"printer%1"_s.arg(n % 3),
                                u"user%1"_s.arg(n % 5), u"PC%1"_s.arg(n % 2));
    };
    ASSERT_TRUE(server.start());
    std::atomic<bool> stop{false};
    std::thread agent([&] {
        const TcpSocket s = test::connectTo(server.agentPort());
        for (int i = 0; i < 20000 && !stop; ++i) {
            if (!s.sendAll(frame(i))) {
                break;
            }
        }
    });
    // Waiting for 200 rows makes sure the kill meets a server that has already stored data.
    ASSERT_TRUE(server.waitForRows(200, 60000));
    server.process().kill();
    server.process().waitForFinished();
    stop = true;
    agent.join();

    ASSERT_TRUE(server.start());
    QByteArray more;
    for (int i = 30000; i < 30400; ++i) {
        more += frame(i);
    }
    // Counted after the restart, because how many rows the killed server managed to store is not
    // known beforehand. The new frames start at 30000, beyond the first agent's limit of 20000,
    // and are dated from May 2027.
    const qint64 before = server.scalar(u"SELECT COUNT(*) FROM tblPrintingData"_s);
    server.sendAgent(more);
    ASSERT_TRUE(server.waitForRows(before + 400));
    ASSERT_TRUE(server.waitUntilIdle());
    EXPECT_EQ(server.stop(), 0);

    PrintDatabase pdb(u"check"_s, server.databasePath());
    EXPECT_GT(deletePrintData(pdb.database(), deletionCutoff(2025, 12)), 0);
    EXPECT_EQ(test::totalsMismatches(pdb.database()), QStringList());
    QSqlQuery q(pdb.database());
    // This cut falls inside January 2026, not on a month boundary. The frames from 2027 survive
    // it, so the last comparison is not made on an empty table.
    ASSERT_TRUE(
        q.exec(u"DELETE FROM tblPrintingData WHERE dbDateTime < '2026-01-01T06:00:00.000'"_s));
    ASSERT_TRUE(q.exec(u"SELECT COUNT(*) FROM tblPrintingData"_s) && q.next());
    EXPECT_GT(q.value(0).toInt(), 0);
    q = QSqlQuery();
    EXPECT_EQ(test::totalsMismatches(pdb.database()), QStringList());
}

INSTANTIATE_TEST_SUITE_P(, MonthTotalsOn, test::kEngines, test::engineName);

} // namespace
