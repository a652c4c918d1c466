// The print database layer on both engines: opening, names without regard to letter case, the
// schema version, upgrade steps, transactions and the month totals.

#include "TestSupport.h"
#include "shared/db/Connection.h"
#include "shared/db/DatabaseFile.h"
#include "shared/db/PrintDatabase.h"
#include "shared/db/RawQuery.h"
#include "shared/db/ReadTransaction.h"
#include "shared/db/SchemaUpgrades.h"
#include "shared/db/Sql.h"
#include "shared/db/TableStream.h"
#include "shared/db/Transaction.h"

#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace qmk;

namespace {

class Engines : public ::testing::TestWithParam<Engine> {
protected:
    qint64 scalar(const PrintDatabase& db, const QString& sql)
    {
        QSqlQuery q(db.database());
        return q.exec(sql) && q.next() ? q.value(0).toLongLong() : -1;
    }
    bool exists(const PrintDatabase& db, const QString& table)
    {
        return tablesPresent(db.database(), {table}) == 1;
    }
    test::TempEnv env;
};

// The version of the delivered database: the test steps come after it.
const int kLatest = latestSchemaVersion();

const std::vector<SchemaUpgrade> kTwoSteps{
    {kLatest + 1, {QStringLiteral("CREATE TABLE tblOne (a INTEGER)")}},
    {kLatest + 2,
     {QStringLiteral("CREATE TABLE tblTwo (b INTEGER)"),
      QStringLiteral("CREATE INDEX ixTwo ON tblTwo (b)")}},
};

TEST_P(Engines, DeliveredDatabaseHasItsTablesAndEveryStep)
{
    PrintDatabase pdb("t", env.freshDatabase(GetParam()));
    EXPECT_EQ(pdb.engine(), GetParam());
    for (const QString& table : PrintDatabase::tableNames()) {
        EXPECT_EQ(scalar(pdb, "SELECT count(*) FROM " + table), 0) << table.toStdString();
    }
    EXPECT_EQ(schemaVersion(pdb.database()), kLatest);
    for (size_t i = 1; i < schemaUpgrades().size(); ++i) {
        EXPECT_LT(schemaUpgrades()[i - 1].version, schemaUpgrades()[i].version);
    }
}

// Names compare, group and (on PostgreSQL, where they are unique) clash without regard to case.
TEST_P(Engines, NamesCompareWithoutRegardToLetterCase)
{
    PrintDatabase pdb("t", env.freshDatabase(GetParam()));
    QSqlQuery q(pdb.database());
    ASSERT_TRUE(q.exec("INSERT INTO tblUserInfo(UserID, UserName) VALUES(1, 'Yamada')"));
    EXPECT_EQ(scalar(pdb, "SELECT UserID FROM tblUserInfo WHERE UserName = 'YAMADA'"), 1);
    ASSERT_TRUE(q.exec("INSERT INTO tblPrintingData (UserID, PrinterID, ComputerName, dbDateTime)"
                       " VALUES (1, 1, 'pc-A', '2025-01-01T00:00:00.000'),"
                       " (1, 1, 'PC-a', '2025-01-02T00:00:00.000')"));
    EXPECT_EQ(scalar(pdb, "SELECT count(*) FROM (SELECT ComputerName FROM tblPrintingData"
                          " GROUP BY ComputerName) AS g"),
              1);
    EXPECT_EQ(scalar(pdb, "SELECT count(*) FROM tblMonthComputer"), 1);
}

TEST_P(Engines, StepsAboveTheVersionRunOnceInOrder)
{
    PrintDatabase db(QStringLiteral("steps"), env.freshDatabase(GetParam()));
    applySchemaUpgrades(db.database(), {kTwoSteps[0]});
    EXPECT_EQ(schemaVersion(db.database()), kLatest + 1);
    applySchemaUpgrades(db.database(), kTwoSteps);
    EXPECT_EQ(schemaVersion(db.database()), kLatest + 2);
    // The steps' statements would fail if run again.
    EXPECT_NO_THROW(applySchemaUpgrades(db.database(), kTwoSteps));
    EXPECT_TRUE(exists(db, "tblOne"));
    EXPECT_TRUE(exists(db, "tblTwo"));
}

TEST_P(Engines, FailingStepLeavesTheDatabaseAtTheStepBefore)
{
    PrintDatabase db(QStringLiteral("failing"), env.freshDatabase(GetParam()));
    const std::vector<SchemaUpgrade> steps{
        kTwoSteps[0],
        {kLatest + 2,
         {QStringLiteral("CREATE TABLE tblHalf (c INTEGER)"), QStringLiteral("NOT SQL")}}};
    try {
        applySchemaUpgrades(db.database(), steps);
        FAIL() << "a bad step was applied";
    } catch (const DatabaseError& e) {
        EXPECT_FALSE(e.transient()) << e.what();
    }
    EXPECT_EQ(schemaVersion(db.database()), kLatest + 1);
    EXPECT_FALSE(exists(db, "tblHalf"));
}

TEST_P(Engines, ADatabaseOfANewerProgramIsRefusedUntouched)
{
    const QString path = env.freshDatabase(GetParam());
    {
        PrintDatabase db(QStringLiteral("newer"), path);
        setSchemaVersion(db.database(), kLatest + 1);
    }
    try {
        PrintDatabase db(QStringLiteral("newer"), path);
        FAIL() << "a newer database was opened";
    } catch (const DatabaseError& e) {
        const QString text = QString::fromUtf8(e.what());
        EXPECT_TRUE(text.contains(DatabaseTarget::parse(path).display())) << e.what();
        EXPECT_TRUE(text.contains(QStringLiteral("newer version"))) << e.what();
    }
    // Refused before anything was written: the version is still the newer one.
    ScopedConnection raw(QStringLiteral("raw"), DatabaseTarget::parse(path));
    EXPECT_EQ(schemaVersion(raw.database()), kLatest + 1);
}

// A reader opens a database at the current version only (it upgrades nothing) and leaves it as
// it was.
TEST_P(Engines, AReaderRefusesAnOlderOrNewerDatabaseUntouched)
{
    for (const int version : {kLatest - 1, kLatest + 1}) {
        const QString path = env.freshDatabase(GetParam());
        {
            ScopedConnection raw(QStringLiteral("raw"), DatabaseTarget::parse(path));
            setSchemaVersion(raw.database(), version);
        }
        try {
            PrintDatabase db(QStringLiteral("reader"), path, PrintDatabase::Access::ReadOnly);
            ADD_FAILURE() << "opened at version " << version;
        } catch (const DatabaseError& e) {
            const QString text = QString::fromUtf8(e.what());
            EXPECT_TRUE(text.contains(DatabaseTarget::parse(path).display())) << e.what();
            EXPECT_TRUE(text.contains(version < kLatest ? QStringLiteral("older")
                                                        : QStringLiteral("newer version")))
                << e.what();
        }
        ScopedConnection raw(QStringLiteral("raw"), DatabaseTarget::parse(path));
        EXPECT_EQ(schemaVersion(raw.database()), version);
    }
}

// Within a read transaction a reader sees the database as at its first read, whatever another
// connection commits meanwhile, and cannot write.
TEST_P(Engines, AReadTransactionIsOneSnapshotAndWritesNothing)
{
    const QString path = env.freshDatabase(GetParam());
    PrintDatabase writer(QStringLiteral("writer"), path);
    PrintDatabase reader(QStringLiteral("reader"), path, PrintDatabase::Access::ReadOnly);
    const QString count = QStringLiteral("SELECT count(*) FROM tblSectionInfo");
    const QString insert = QStringLiteral("INSERT INTO tblSectionInfo(SectionID) VALUES(%1)");
    {
        const ReadTransaction snapshot(reader.database());
        EXPECT_EQ(scalar(reader, count), 0);
        ASSERT_TRUE(QSqlQuery(writer.database()).exec(insert.arg(1)));
        EXPECT_EQ(scalar(reader, count), 0);
        EXPECT_FALSE(QSqlQuery(reader.database()).exec(insert.arg(2)));
    }
    EXPECT_FALSE(QSqlQuery(reader.database()).exec(insert.arg(3)));
    EXPECT_EQ(scalar(reader, count), 1);
}

TEST_P(Engines, TransactionRollsBackUnlessCommitted)
{
    PrintDatabase db(QStringLiteral("tx"), env.freshDatabase(GetParam()));
    const QString insert = QStringLiteral("INSERT INTO tblSectionInfo(SectionID) VALUES(%1)");
    {
        Transaction t(db.database());
        QSqlQuery(db.database()).exec(insert.arg(1));
    }
    {
        Transaction t(db.database());
        QSqlQuery(db.database()).exec(insert.arg(2));
        t.commit();
    }
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT SUM(SectionID) FROM tblSectionInfo")), 2);
}

// A writer held off past the busy timeout fails as transient, to be tried again: on SQLite any
// other writer, on PostgreSQL one holding the same row.
TEST_P(Engines, AWriterHeldOffFailsAsTransient)
{
    const QString path = env.freshDatabase(GetParam());
    std::optional<test::ScopedEnv> timeout(std::in_place, "QMK_DB_BUSY_TIMEOUT_MS", "50");
    PrintDatabase first(QStringLiteral("first"), path);
    PrintDatabase second(QStringLiteral("second"), path);
    timeout.reset();
    Transaction held(first.database());
    setSchemaVersion(first.database(), kLatest);
    try {
        Transaction t(second.database());
        setSchemaVersion(second.database(), kLatest);
        FAIL() << "two writers of one row at once";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.transient()) << e.what();
    }
}

// The totals equal a fresh grouping after inserts and deletions of records, and after users are
// added, moved to another section and removed.
TEST_P(Engines, MonthTotalsStayExact)
{
    PrintDatabase db(QStringLiteral("totals"), env.freshDatabase(GetParam()));
    QSqlQuery q(db.database());
    // Users 0 to 4 in sections before their records come; user 5 after them; user 6 never.
    for (int user = 0; user < 5; ++user) {
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO tblUserInfo (UserID, UserName, SectionID)"
                                          " VALUES (%1, 'u%1', %2)")
                               .arg(user)
                               .arg(user % 3)));
    }
    for (int i = 0; i < 120; ++i) {
        ASSERT_TRUE(
            q.exec(QStringLiteral("INSERT INTO tblPrintingData (UserID, PrinterID, ComputerName,"
                                  " DocumentPages, SidesOfPaper, SheetsOfPaper, dbDateTime) VALUES"
                                  " (%1, %2, '%3', %4, %5, 1, '2025-0%6-1%7T10:00:00.000')")
                       .arg(i % 7)
                       .arg(i % 3)
                       .arg(i % 2 ? "PC-a" : "pc-A")
                       .arg(i % 11)
                       .arg(i % 5)
                       .arg(1 + i % 4)
                       .arg(i % 10)))
            << q.lastError().text().toStdString();
    }
    EXPECT_EQ(test::monthTotalsMismatches(db.database()), QStringList());
    ASSERT_TRUE(
        q.exec("INSERT INTO tblUserInfo (UserID, UserName, SectionID) VALUES (5, 'u5', 2)"));
    ASSERT_TRUE(q.exec("UPDATE tblUserInfo SET SectionID = 2 WHERE UserID IN (0, 1)"));
    ASSERT_TRUE(q.exec("DELETE FROM tblUserInfo WHERE UserID = 4"));
    EXPECT_EQ(test::monthTotalsMismatches(db.database()), QStringList());
    // Records changed by hand: every key, count and the month moved.
    ASSERT_TRUE(q.exec("UPDATE tblPrintingData SET UserID = 6 - UserID, PrinterID = 9,"
                       " ComputerName = 'pc-b', DocumentPages = DocumentPages + 7,"
                       " SidesOfPaper = 0, SheetsOfPaper = 3,"
                       " dbDateTime = '2025-06' || substr(dbDateTime, 8)"
                       " WHERE DocumentPages % 3 = 0 AND dbDateTime < '2025-02'"))
        << q.lastError().text().toStdString();
    EXPECT_EQ(test::monthTotalsMismatches(db.database()), QStringList());
    ASSERT_TRUE(q.exec("DELETE FROM tblPrintingData WHERE UserID = 3 OR dbDateTime < '2025-02'"));
    EXPECT_EQ(test::monthTotalsMismatches(db.database()), QStringList());
    if (GetParam() == Engine::PostgreSQL) {
        // Sessions of other parts add to rows of their own, and a deletion by one of them takes
        // out what another part counted: the sums over the parts stay exact.
        for (int part : {3, 7}) {
            ASSERT_TRUE(
                q.exec(QStringLiteral("SELECT set_config('qmk.part', '%1', false)").arg(part)));
            ASSERT_TRUE(q.exec(
                QStringLiteral(
                    "INSERT INTO tblPrintingData (UserID, PrinterID, ComputerName, DocumentPages,"
                    " SidesOfPaper, SheetsOfPaper, dbDateTime) VALUES (1, 1, 'pc-a', %1, 1, 1,"
                    " '2025-03-05T10:00:00.00%1')")
                    .arg(part)));
        }
        EXPECT_EQ(scalar(db, "SELECT count(DISTINCT Part) FROM tblMonthUser WHERE UserID = 1"
                             " AND Month = '2025-03'"),
                  3);
        ASSERT_TRUE(
            q.exec("DELETE FROM tblPrintingData WHERE dbDateTime = '2025-03-05T10:00:00.003'"));
        ASSERT_TRUE(q.exec("SELECT set_config('qmk.part', '', false)"));
        ASSERT_TRUE(q.exec("UPDATE tblPrintingData SET DocumentPages = 40 WHERE dbDateTime ="
                           " '2025-03-05T10:00:00.007'"));
        EXPECT_EQ(test::monthTotalsMismatches(db.database()), QStringList());
    }
    EXPECT_GT(scalar(db, "SELECT count(*) FROM tblMonthUser"), 0);
    EXPECT_GT(scalar(db, "SELECT count(*) FROM tblTotalComputer"), 0);
    EXPECT_GT(scalar(db, "SELECT count(*) FROM tblMonthSection WHERE DocumentPages <> 0"), 0);
}

// The fast reader gives the same rows as text and as numbers, NULL as a null text and as 0.
TEST_P(Engines, TableReaderGivesTextOrNumbers)
{
    PrintDatabase pdb("t", env.freshDatabase(GetParam()));
    QSqlQuery q(pdb.database());
    ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE tblNumbers (k INTEGER, v BIGINT)")));
    ASSERT_TRUE(q.exec(
        QStringLiteral("INSERT INTO tblNumbers VALUES (1, 9007199254740993), (2, NULL), (3, -7)")));
    const QString select = QStringLiteral("SELECT k, v FROM tblNumbers ORDER BY k");
    TableReader text(pdb.database(), select, 2);
    QList<TableRow> texts;
    for (TableRow row; text.next(row);) {
        texts << row;
    }
    EXPECT_EQ(texts, (QList<TableRow>{{"1", "9007199254740993"}, {"2", {}}, {"3", "-7"}}));
    EXPECT_TRUE(texts[1][1].isNull());
    TableReader numbers(pdb.database(), select, 2);
    QList<QList<qint64>> rows;
    for (QList<qint64> row; numbers.next(row);) {
        rows << row;
    }
    EXPECT_EQ(rows, (QList<QList<qint64>>{{1, 9007199254740993}, {2, 0}, {3, -7}}));
}

// A statement on the engine's own handle: values bound by name (one name used twice, a colon in
// quoted text left alone), fields as text, numbers and Qt values, run again with new values,
// errors as DatabaseError; within the connection's transaction.
TEST_P(Engines, RawQueryBindsByNameAndGivesTheEnginesText)
{
    PrintDatabase pdb("t", env.freshDatabase(GetParam()));
    RawQuery q(pdb.database(),
               QStringLiteral("SELECT CAST(:n AS BIGINT), CAST(:t AS TEXT), ':n is text',"
                              " CAST(NULL AS TEXT), CAST(:n AS BIGINT) + 1, CAST(:r AS REAL)"));
    q.bindValue(":n", qint64(9007199254740993));
    q.bindValue(":t", QStringLiteral("山田, \"x\""));
    q.bindValue(":r", 2.5);
    q.exec();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.text(0), "9007199254740993");
    EXPECT_EQ(q.integer(0), 9007199254740993);
    EXPECT_EQ(QString::fromUtf8(q.text(1)), QStringLiteral("山田, \"x\""));
    EXPECT_EQ(q.text(2), ":n is text");
    EXPECT_TRUE(q.isNull(3));
    EXPECT_FALSE(q.value(3).isValid());
    EXPECT_EQ(q.value(4), QVariant(qint64(9007199254740994)));
    EXPECT_EQ(q.real(5), 2.5);
    EXPECT_EQ(q.value(5).typeId(), QMetaType::Double);
    EXPECT_FALSE(q.next());
    q.bindValue(":n", 1);
    q.bindValue(":t", QVariant());
    q.exec();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.integer(4), 2);
    EXPECT_TRUE(q.isNull(1));
    EXPECT_THROW(q.bindValue(":missing", 1), DatabaseError);
    EXPECT_THROW(RawQuery(pdb.database(), QStringLiteral("SELECT FROM nowhere")).exec(),
                 DatabaseError);
    // Inside a transaction it sees the transaction's rows.
    Transaction t(pdb.database());
    QSqlQuery w(pdb.database());
    ASSERT_TRUE(
        w.exec(QStringLiteral("INSERT INTO tblUserInfo (UserID, UserName) VALUES (7, 'u')")));
    RawQuery r(pdb.database(),
               QStringLiteral("SELECT UserName FROM tblUserInfo WHERE UserID = :id"));
    r.bindValue(":id", 7);
    r.exec();
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.text(0), "u");
}

INSTANTIATE_TEST_SUITE_P(, Engines, test::kEngines, test::engineName);

// Bad targets: a clear message naming the database without any password, nothing written.
TEST(PostgreSql, BadTargetsAreClearErrors)
{
    test::TempEnv env;
    const QString good = env.freshDatabase(Engine::PostgreSQL);
    const DatabaseTarget t = DatabaseTarget::parse(good);
    const QString empty = good.section(' ', 0, 1) + " dbname=postgres";
    struct Case {
        QString target;
        QString says;
    } cases[] = {
        {"postgresql://qmk:secret@localhost/x", "password"},
        {"postgresql://localhost:99999/x", "port"},
        {"postgresql://localhost/", "names no database"},
        {"host=/tmp dbname='open", "quote"},
        {"host=" + env.path("nowhere") + " dbname=x", "cannot be opened"},
        {empty, "is not a print database"},
    };
    for (const Case& c : cases) {
        try {
            PrintDatabase db("bad", c.target);
            ADD_FAILURE() << "opened " << c.target.toStdString();
        } catch (const DatabaseError& e) {
            const QString text = QString::fromUtf8(e.what());
            EXPECT_TRUE(text.contains(c.says)) << e.what();
            EXPECT_FALSE(text.contains("secret")) << e.what();
        }
    }
    // qmkmkdb's work refuses a database that has the tables already, and leaves it as it was.
    EXPECT_THROW(makePostgreSqlPrintDatabase(good), DatabaseError);
    PrintDatabase db("good", good);
    EXPECT_EQ(schemaVersion(db.database()), kLatest);
    EXPECT_EQ(t.dbname, good.section("dbname=", 1));
}

// The two schema files describe the same tables with the same columns in the same order
// (PostgreSQL adding the row number SQLite keeps by itself, before the columns steps add).
TEST(PostgreSql, SameColumnsAsSqlite)
{
    test::TempEnv env;
    PrintDatabase sqlite("s", env.freshDatabase(Engine::SQLite));
    PrintDatabase pg("p", env.freshDatabase(Engine::PostgreSQL));
    QStringList tables = PrintDatabase::tableNames();
    tables << "tblMonthUser"
           << "tblMonthPrinter"
           << "tblMonthComputer"
           << "tblMonthUserPrinter"
           << "tblMonthPaper"
           << "tblMonthColor"
           << "tblMonthCost"
           << "tblMonthSectionCost"
           << "tblPrice"
           << "tblBudget"
           << "tblBudgetNotice"
           << "tblMailOutbox"
           << "tblMailDone"
           << "tblUserMail";
    for (const QString& table : tables) {
        QStringList a = firstColumn(runQuery(
            sqlite.database(), "SELECT lower(name) FROM pragma_table_info('" + table + "')"));
        const QStringList b = firstColumn(runQuery(
            pg.database(), "SELECT column_name FROM information_schema.columns WHERE table_name ="
                           " lower('" +
                               table + "') ORDER BY ordinal_position"));
        if (table == "tblPrintingData") {
            a.insert(a.indexOf("dbdatetime") + 1, "rowid");
        }
        EXPECT_EQ(a, b) << table.toStdString();
    }
}

TEST(DatabaseTarget, ReadsBothForms)
{
    struct Case {
        QString value;
        Engine engine;
        QString host;
        int port;
        QString user, dbname, options;
    } cases[] = {
        {"/var/lib/quillmark/qmkDatabase.mdb", Engine::SQLite, "", -1, "", "", ""},
        {"postgresql://db.example:5433/prints", Engine::PostgreSQL, "db.example", 5433, "",
         "prints", ""},
        {"postgres://qmk@[::1]/prints?sslmode=require&application_name=a%20b", Engine::PostgreSQL,
         "::1", -1, "qmk", "prints", "sslmode='require';application_name='a b'"},
        {"postgresql://%2Fvar%2Frun%2Fpostgresql/prints", Engine::PostgreSQL, "/var/run/postgresql",
         -1, "", "prints", ""},
        {"postgresql:///prints?host=/tmp/s&port=5999", Engine::PostgreSQL, "/tmp/s", 5999, "",
         "prints", ""},
        {"host=/var/run/postgresql dbname='my prints' user=qmk", Engine::PostgreSQL,
         "/var/run/postgresql", -1, "qmk", "my prints", ""},
    };
    for (const Case& c : cases) {
        const DatabaseTarget t = DatabaseTarget::parse(c.value);
        EXPECT_EQ(t.engine, c.engine) << c.value.toStdString();
        EXPECT_EQ(t.host, c.host) << c.value.toStdString();
        EXPECT_EQ(t.port, c.port) << c.value.toStdString();
        EXPECT_EQ(t.user, c.user) << c.value.toStdString();
        EXPECT_EQ(t.dbname, c.dbname) << c.value.toStdString();
        EXPECT_EQ(t.options, c.options) << c.value.toStdString();
    }
    EXPECT_THROW(DatabaseTarget::parse("host=/tmp dbname=x password=secret"), DatabaseError);
    EXPECT_THROW(DatabaseTarget::parse("postgresql://h/x?options=a;b"), DatabaseError);
}

} // namespace
