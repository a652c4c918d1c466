// qmkmigrate as a program: SQLite to PostgreSQL and back, appending, refusals and failures, on
// the tests' real PostgreSQL server and real SQLite files.

#include "PostgresServer.h"
#include "TestSupport.h"
#include "shared/db/Connection.h"
#include "shared/db/PrintDatabase.h"
#include "shared/db/SchemaUpgrades.h"
#include "shared/db/Sql.h"

#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>

using namespace qmk;

namespace {

// The rows of a query, each as its fields joined by "|".
QStringList rows(const QString& database, const QString& sql)
{
    ScopedConnection c(QStringLiteral("look"), DatabaseTarget::parse(database), true);
    QSqlQuery q = runQuery(c.database(), sql);
    QStringList out;
    while (q.next()) {
        QStringList fields;
        for (int i = 0; i < q.record().count(); ++i) {
            fields << q.value(i).toString();
        }
        out << fields.join(u'|');
    }
    return out;
}

qint64 scalar(const QString& database, const QString& sql)
{
    const QStringList r = rows(database, sql);
    return r.isEmpty() ? -1 : r.first().toLongLong();
}

// Every row of the four tables, keys and row numbers included, in a fixed order.
QStringList content(const QString& database)
{
    return rows(database, "SELECT SectionID, SectionName, ParentSectionID, SectionLevel,"
                          " SectionFullName FROM tblSectionInfo ORDER BY 1") +
           rows(database, "SELECT UserID, UserName, SectionID, UserRealName, TargetLevelID,"
                          " TargetLevelName FROM tblUserInfo ORDER BY 1") +
           rows(database, "SELECT PrinterID, PrinterName, ParentPrinterID, GroupPrinterID,"
                          " CommonPrinterName FROM tblPrintingMachineInfo ORDER BY 1") +
           rows(database, "SELECT rowid, UserID, PrinterID, ComputerName, DocumentPages,"
                          " SidesOfPaper, SheetsOfPaper, dbDateTime, COALESCE(ColorPages, -1),"
                          " COALESCE(MediaSize, '-'), COALESCE(PagesExact, -1)"
                          " FROM tblPrintingData ORDER BY 1") +
           rows(database, "SELECT Month, PrinterID, UserID, lower(ComputerName), MediaSize,"
                          " Jobs, DocumentPages, SidesOfPaper, SheetsOfPaper, ColorPages"
                          " FROM tblMonthPaper ORDER BY 1, 2, 3, 4, 5") +
           rows(database, "SELECT Month, PrinterID, UserID, lower(ComputerName), MediaSize,"
                          " Jobs, DocumentPages, ColorPages FROM tblMonthColor"
                          " ORDER BY 1, 2, 3, 4, 5") +
           rows(database, "SELECT * FROM tblDirSyncSection ORDER BY 1") +
           rows(database, "SELECT * FROM tblDirSyncRun ORDER BY 1") +
           rows(database, "SELECT * FROM tblPrice ORDER BY 1, 2, 3") +
           rows(database, "SELECT * FROM tblBudget ORDER BY 1, 2") +
           rows(database, "SELECT * FROM tblBudgetNotice ORDER BY 1, 2, 3, 4") +
           rows(database, "SELECT * FROM tblMailOutbox ORDER BY 1") +
           rows(database, "SELECT * FROM tblMailDone ORDER BY 1") +
           rows(database, "SELECT * FROM tblUserMail ORDER BY 1");
}

QStringList mismatches(const QString& database)
{
    PrintDatabase db("check", database);
    return test::monthTotalsMismatches(db.database());
}

void run(const QString& sql, const QString& database)
{
    PrintDatabase db("write", database);
    QSqlQuery q(db.database());
    ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
}

test::ProcessResult migrate(const QStringList& args)
{
    return test::runProgram("qmkmigrate", args, 120000);
}

// A sample database: sections, users (some in no section), printers (some grouped), records over
// some months, and one record twice (as an agent's resend might have been stored).
QString sample(const test::TempEnv& env, const QString& name, int records)
{
    const QString path = env.freshDatabase(name);
    const test::ProcessResult r =
        test::runProgram("qmksample",
                         {path, "--records", QString::number(records), "--users", "40",
                          "--printers", "8", "--computers", "15", "--months", "5", "--seed", "7"},
                         120000);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    run("INSERT INTO tblPrintingData (UserID, PrinterID, ComputerName, DocumentPages,"
        " SidesOfPaper, SheetsOfPaper, dbDateTime) SELECT UserID, PrinterID, upper(ComputerName),"
        " DocumentPages, SidesOfPaper, SheetsOfPaper, dbDateTime FROM tblPrintingData WHERE"
        " rowid = 5",
        path);
    // Records of the second version (colour, paper, how exact), and the directory sync's tables.
    run("UPDATE tblPrintingData SET ColorPages = DocumentPages, MediaSize = 'A3', PagesExact = 1"
        " WHERE rowid % 7 = 0",
        path);
    run("UPDATE tblPrintingData SET MediaSize = 'A4', PagesExact = 0 WHERE rowid % 11 = 0", path);
    run("INSERT INTO tblDirSyncSection VALUES (1, 'uuid-1', 'Sales', 0), (2, 'uuid-2',"
        " 'Sales/East', 1)",
        path);
    run("INSERT INTO tblDirSyncRun (RunID, StartedAt, FinishedAt, Source, Outcome, NewUsers)"
        " VALUES (1, '2026-12-01T02:00:00', '2026-12-01T02:00:01', 'ldap', 'done', 40)",
        path);
    // The price list, a budget with its notice, a mail sent and one waiting, the monthly runs,
    // the users' mail addresses.
    run("INSERT INTO tblPrice VALUES (0, '', '2026-01', 20000, 90000, 5000, 1000),"
        " (2, 'A3', '2026-06', 40000, 180000, 10000, 0)",
        path);
    run("INSERT INTO tblBudget VALUES ('user', 3, 'pages', 500, 80), ('section', 1, 'money',"
        " 25000000, 90)",
        path);
    run("INSERT INTO tblBudgetNotice VALUES ('2026-11', 'user', 3, 1, 450, 500,"
        " '2026-11-20T10:00:00')",
        path);
    run("INSERT INTO tblMailOutbox (MailID, MailKey, Recipient, Subject, MessageID, Message,"
        " State, Attempts, QueuedAt, NextAttempt, SentAt) VALUES (1, 'report:2026-11:1',"
        " 'head@example.org', 'Printing in November', '<1@qmk>', 'body', 1, 1,"
        " '2026-12-01T06:00:00', '2026-12-01T06:00:00', '2026-12-01T06:00:02'), (2,"
        " 'budget:2026-11:user:3:1', 'u3@example.org', 'Budget', '<2@qmk>', 'body', 0, 2,"
        " '2026-11-20T10:00:00', '2026-11-20T10:30:00', '')",
        path);
    run("INSERT INTO tblMailDone VALUES ('reports:2026-11', '2026-12-01T06:00:00')", path);
    run("INSERT INTO tblUserMail VALUES (3, 'u3@example.org'), (4, 'u4@example.org')", path);
    return path;
}

// SQLite to a PostgreSQL database without tables and back to a new file: the same rows with the
// same keys, the copy of a record left out, every totals table exact on each side. A second
// copy into a PostgreSQL database that has the tables already (empty) keeps the keys too.
TEST(Migrate, RoundTripKeepsEveryRowAndKey)
{
    test::TempEnv env;
    const QString source = sample(env, "source.mdb", 3000);
    const QString pg = env.emptyDatabase(Engine::PostgreSQL);
    const QString back = env.emptyDatabase(Engine::SQLite, "back.mdb");

    test::ProcessResult r = migrate({source, pg});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("and 3000 records")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Left out 1 records")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("the totals of 5 months agree")) << r.out.toStdString();
    r = migrate({pg, back});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    QStringList expected = content(source);
    expected.removeAll(rows(source, "SELECT rowid, UserID, PrinterID, ComputerName,"
                                    " DocumentPages, SidesOfPaper, SheetsOfPaper, dbDateTime,"
                                    " COALESCE(ColorPages, -1), COALESCE(MediaSize, '-'),"
                                    " COALESCE(PagesExact, -1)"
                                    " FROM tblPrintingData ORDER BY rowid DESC LIMIT 1")
                           .first());
    ASSERT_GT(scalar(source, "SELECT COUNT(*) FROM tblMonthPaper"), 0);
    EXPECT_EQ(content(pg), expected);
    EXPECT_EQ(content(back), expected);
    for (const QString& db : {pg, back}) {
        EXPECT_EQ(mismatches(db), QStringList()) << db.toStdString();
    }
    EXPECT_EQ(scalar(back, "PRAGMA user_version"), latestSchemaVersion());

    const QString withTables = env.freshDatabase(Engine::PostgreSQL);
    r = migrate({back, withTables});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(content(withTables), expected);
    EXPECT_EQ(mismatches(withTables), QStringList());
    // New keys continue above the copied ones.
    EXPECT_EQ(scalar(pg, "SELECT last_value FROM seqUserID WHERE NOT is_called"), 41);
}

// A target with rows is refused and left as it was; with --append, users and printers are matched
// by name without regard to letter case and keep the target's keys, sections by full name, the
// source's other rows get keys above the target's, records the target holds are left out.
TEST(Migrate, AppendMatchesNamesAndKeepsTheTargetsKeys)
{
    test::TempEnv env;
    for (const Engine engine : {Engine::PostgreSQL, Engine::SQLite}) {
        SCOPED_TRACE(engine == Engine::SQLite ? "SQLite" : "PostgreSQL");
        const QString source = env.freshDatabase("append-source.mdb");
        run("INSERT INTO tblSectionInfo VALUES (1, 'Sales', 0, 1, 'Sales'), (2, 'East', 1, 2,"
            " 'Sales East'), (3, 'delete', -1, -1, 'delete')",
            source);
        run("INSERT INTO tblUserInfo (UserID, UserName, SectionID, UserRealName, TargetLevelID)"
            " VALUES (1, 'ALICE', 2, 'Alice S', 1), (2, 'carol', 3, 'Carol', 0)",
            source);
        run("INSERT INTO tblPrintingMachineInfo VALUES (1, 'lp-a', 0, 1, 'lp-a'), (2, 'lp-b', 1,"
            " 1, 'lp-a')",
            source);
        run("INSERT INTO tblPrintingData (UserID, PrinterID, ComputerName, DocumentPages,"
            " SidesOfPaper, SheetsOfPaper, dbDateTime) VALUES (1, 1, 'pc1', 3, 3, 2,"
            " '2026-01-05T10:00:00.000'), (2, 2, 'pc2', 4, 4, 4, '2026-02-05T10:00:00.000'),"
            " (1, 2, 'pc1', 1, 1, 1, '2026-02-06T10:00:00.000')",
            source);
        // One of a record of the second version: its colour and paper come along.
        run("UPDATE tblPrintingData SET ColorPages = 4, MediaSize = 'A3', PagesExact = 0"
            " WHERE DocumentPages = 4",
            source);

        const QString target = env.freshDatabase(engine);
        run("INSERT INTO tblSectionInfo VALUES (1, 'Other', 0, 1, 'Other'), (5, 'Sales', 0, 1,"
            " 'Sales'), (6, 'East', 5, 2, 'Sales East')",
            target);
        run("INSERT INTO tblUserInfo (UserID, UserName, SectionID) VALUES (7, 'alice', 6), (8,"
            " 'bob', 1)",
            target);
        run("INSERT INTO tblPrintingMachineInfo VALUES (4, 'LP-B', 0, 4, 'LP-B')", target);
        // The same record as the source's first, once the keys are mapped.
        run("INSERT INTO tblPrintingData (UserID, PrinterID, ComputerName, DocumentPages,"
            " SidesOfPaper, SheetsOfPaper, dbDateTime) VALUES (7, 5, 'PC1', 3, 3, 2,"
            " '2026-01-05T10:00:00.000')",
            target);
        run("INSERT INTO tblPrintingMachineInfo VALUES (5, 'lp-a', 0, 5, 'lp-a')", target);
        const QStringList before = content(target);

        test::ProcessResult r = migrate({source, target});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains("is not empty")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("--append")) << r.err.toStdString();
        EXPECT_EQ(content(target), before);

        r = migrate({"--append", source, target});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("Copied 1 sections, 1 users, 0 printers and 2 records"))
            << r.out.toStdString();
        EXPECT_TRUE(r.out.contains("Left out 1 records")) << r.out.toStdString();
        // Source section 3 (deleted) becomes 7; carol becomes user 9 in it.
        EXPECT_EQ(rows(target, "SELECT SectionID, ParentSectionID FROM tblSectionInfo WHERE"
                               " SectionID > 6"),
                  QStringList{"7|-1"});
        EXPECT_EQ(rows(target, "SELECT UserID, UserName, SectionID, TargetLevelID FROM"
                               " tblUserInfo ORDER BY 1"),
                  (QStringList{"7|alice|6|0", "8|bob|1|0", "9|carol|7|0"}));
        EXPECT_EQ(rows(target, "SELECT UserID, PrinterID, DocumentPages FROM tblPrintingData"
                               " ORDER BY dbDateTime"),
                  (QStringList{"7|5|3", "9|4|4", "7|4|1"}));
        EXPECT_EQ(rows(target, "SELECT UserID, ColorPages, MediaSize, PagesExact FROM"
                               " tblPrintingData WHERE ColorPages IS NOT NULL"),
                  QStringList{"9|4|A3|0"});
        EXPECT_EQ(rows(target, "SELECT UserID, MediaSize, Jobs, ColorPages FROM tblMonthPaper"),
                  QStringList{"9|A3|1|4"});
        EXPECT_EQ(mismatches(target), QStringList());
    }
}

// Unreadable or unreachable databases, a source without the tables or of a newer version: exit
// status 1, a message naming the database without its password, nothing written.
TEST(Migrate, BadInputsWriteNothing)
{
    test::TempEnv env;
    const QString source = env.freshDatabase("bad-source.mdb");
    const QString newer = env.freshDatabase("newer.mdb");
    run(QStringLiteral("PRAGMA user_version = %1").arg(latestSchemaVersion() + 1), newer);
    const QString bare = env.emptyDatabase(Engine::PostgreSQL);
    const QString target = env.emptyDatabase(Engine::PostgreSQL);
    const QString nowhere = "host=" + env.path("nowhere") + " user=qmk dbname=x";
    QFile other(env.path("other.db"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write(QByteArray(4096, 'x'));
    other.close();
    struct Case {
        QStringList args;
        QString says;
    } cases[] = {
        {{source, "postgresql://qmk:secret@localhost:99999/x"}, "The target postgresql://qmk@"},
        {{source, "postgresql://qmk@localhost/x?password=secret"}, "password"},
        {{source, "host=/tmp dbname='open"}, "quote"},
        {{source, nowhere}, "cannot be opened"},
        {{env.path("missing.mdb"), target}, "does not exist"},
        {{bare, target}, "is not a print database"},
        {{newer, target}, "newer version"},
        {{source, env.path("other.db")}, "other.db cannot be used"},
    };
    for (const Case& c : cases) {
        const test::ProcessResult r = migrate(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("secret")) << r.err.toStdString();
    }
    EXPECT_EQ(scalar(target, "SELECT count(*) FROM information_schema.tables WHERE table_schema"
                             " = 'public'"),
              0);
    EXPECT_FALSE(QFile::exists(env.path("missing.mdb")));
    EXPECT_EQ(migrate({source}).exitCode, 2);
}

// A copy killed in the middle of the records leaves the target as it was: no tables on
// PostgreSQL, no file on SQLite; a copy that fails on a row the target refuses likewise.
TEST(Migrate, FailureMidwayLeavesTheTargetAsItWas)
{
    test::TempEnv env;
    const QString source = sample(env, "big.mdb", 150000);
    for (const Engine engine : {Engine::PostgreSQL, Engine::SQLite}) {
        const QString target = env.emptyDatabase(engine, "killed.mdb");
        QProcess p;
        p.setReadChannel(QProcess::StandardError);
        p.start(test::programPath("qmkmigrate"), {source, target});
        ASSERT_TRUE(p.waitForStarted());
        QByteArray err;
        while (!err.contains(" records 1") && p.waitForReadyRead(60000)) {
            err += p.readAllStandardError();
        }
        ASSERT_TRUE(err.contains(" records 1")) << err.toStdString();
        p.kill();
        p.waitForFinished();
        if (engine == Engine::PostgreSQL) {
            EXPECT_EQ(scalar(target, "SELECT count(*) FROM information_schema.tables WHERE"
                                     " table_schema = 'public'"),
                      0);
        } else {
            EXPECT_FALSE(QFile::exists(target));
        }
    }
    // Two users whose names differ only in letter case: one user on PostgreSQL.
    run("INSERT INTO tblUserInfo (UserID, UserName) VALUES (1001, 'Twin'), (1002, 'TWIN')", source);
    const QString target = env.emptyDatabase(Engine::PostgreSQL);
    const test::ProcessResult r = migrate({source, target});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("Nothing was written to postgresql://qmk@")) << r.err.toStdString();
    EXPECT_EQ(scalar(target, "SELECT count(*) FROM information_schema.tables WHERE table_schema"
                             " = 'public'"),
              0);
}

} // namespace
