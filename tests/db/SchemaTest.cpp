// Schema versions, upgrade steps and the transaction guard on real database files.

#include "TestSupport.h"
#include "shared/db/DatabaseFile.h"
#include "shared/db/PrintDatabase.h"
#include "shared/db/SchemaUpgrades.h"
#include "shared/db/Transaction.h"

#include <QFile>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace qmk;

namespace {

qint64 scalar(const PrintDatabase& db, const QString& sql)
{
    QSqlQuery q(db.database());
    return q.exec(sql) && q.next() ? q.value(0).toLongLong() : -1;
}

// The version of the delivered file: the test steps come after it.
const int kLatest = schemaUpgrades().empty() ? 0 : schemaUpgrades().back().version;

const std::vector<SchemaUpgrade> kTwoSteps{
    {kLatest + 1, {QStringLiteral("CREATE TABLE tblOne (a INTEGER)")}},
    {kLatest + 2,
     {QStringLiteral("CREATE TABLE tblTwo (b INTEGER)"),
      QStringLiteral("CREATE INDEX ixTwo ON tblTwo (b)")}},
};

TEST(Schema, DeliveredFileHasEveryStepApplied)
{
    test::TempEnv env;
    PrintDatabase db(QStringLiteral("delivered"), env.freshDatabase());
    const int latest = schemaUpgrades().empty() ? 0 : schemaUpgrades().back().version;
    EXPECT_EQ(schemaVersion(db.database()), latest);
    for (size_t i = 1; i < schemaUpgrades().size(); ++i) {
        EXPECT_LT(schemaUpgrades()[i - 1].version, schemaUpgrades()[i].version);
    }
}

// Each step runs once: the steps' statements would fail if run again.
TEST(Schema, StepsAboveTheFileVersionRunOnceInOrder)
{
    test::TempEnv env;
    PrintDatabase db(QStringLiteral("steps"), env.freshDatabase());
    applySchemaUpgrades(db.database(), {kTwoSteps[0]});
    EXPECT_EQ(schemaVersion(db.database()), kLatest + 1);
    applySchemaUpgrades(db.database(), kTwoSteps);
    EXPECT_EQ(schemaVersion(db.database()), kLatest + 2);
    EXPECT_NO_THROW(applySchemaUpgrades(db.database(), kTwoSteps));
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name IN"
                                        " ('tblOne', 'tblTwo', 'ixTwo')")),
              3);
}

TEST(Schema, FailingStepLeavesTheFileAtTheStepBefore)
{
    test::TempEnv env;
    PrintDatabase db(QStringLiteral("failing"), env.freshDatabase());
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
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = "
                                        "'tblHalf'")),
              0);
}

TEST(Schema, AFileOfANewerProgramIsRefusedUntouched)
{
    test::TempEnv env;
    const QString path = env.freshDatabase();
    {
        PrintDatabase db(QStringLiteral("newer"), path);
        setSchemaVersion(db.database(), kLatest + 1);
    }
    try {
        PrintDatabase db(QStringLiteral("newer"), path);
        FAIL() << "a newer file was opened";
    } catch (const DatabaseError& e) {
        const QString text = QString::fromUtf8(e.what());
        EXPECT_TRUE(text.contains(path)) << e.what();
        EXPECT_TRUE(text.contains(QStringLiteral("newer version"))) << e.what();
    }
    // Refused before anything was written: the version is still the newer one.
    QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
    raw.setDatabaseName(path);
    ASSERT_TRUE(raw.open());
    {
        QSqlQuery q(raw);
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA user_version")) && q.next());
        EXPECT_EQ(q.value(0).toInt(), kLatest + 1);
    }
    raw.close();
    raw = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
}

TEST(Schema, MadeFileIsTheSchemaFileOnly)
{
    test::TempEnv env;
    const QString schema = env.path(QStringLiteral("s.sql"));
    QFile f(schema);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The print data's and the users' columns, which the upgrade steps build on.
    f.write("CREATE TABLE tblPrintingData (UserID, PrinterID, ComputerName, DocumentPages,"
            " SidesOfPaper, SheetsOfPaper, dbDateTime);"
            "CREATE TABLE tblUserInfo (UserID, SectionID);"
            "CREATE TABLE tblPrintingMachineInfo (a); CREATE TABLE tblSectionInfo (a);");
    f.close();
    const QString out = env.path(QStringLiteral("out.mdb"));
    makePrintDatabase(schema, out);
    EXPECT_TRUE(QFile::exists(out));
    EXPECT_FALSE(QFile::exists(out + QStringLiteral(".tmp")));
    // A schema that fails leaves no file behind.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("CREATE TABLE broken (");
    f.close();
    const QString bad = env.path(QStringLiteral("bad.mdb"));
    EXPECT_THROW(makePrintDatabase(schema, bad), DatabaseError);
    EXPECT_FALSE(QFile::exists(bad));
    EXPECT_FALSE(QFile::exists(bad + QStringLiteral(".tmp")));
}

TEST(Transaction, RollsBackUnlessCommitted)
{
    test::TempEnv env;
    PrintDatabase db(QStringLiteral("tx"), env.freshDatabase());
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
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT group_concat(SectionID) FROM tblSectionInfo")), 2);
}

TEST(Transaction, AnotherWriterMakesItFailAsTransient)
{
    test::TempEnv env;
    qputenv("QMK_DB_BUSY_TIMEOUT_MS", "50");
    const QString path = env.freshDatabase();
    PrintDatabase first(QStringLiteral("first"), path);
    PrintDatabase second(QStringLiteral("second"), path);
    qunsetenv("QMK_DB_BUSY_TIMEOUT_MS");
    Transaction held(first.database());
    try {
        Transaction t(second.database());
        FAIL() << "two writers at once";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.transient()) << e.what();
    }
}

TEST(DbDateTime, TextRoundTrip)
{
    const QDateTime dt(QDate(2009, 3, 31), QTime(17, 59, 59, 45));
    EXPECT_EQ(toDbDateTime(dt), "2009-03-31T17:59:59.045");
    EXPECT_EQ(fromDbDateTime(QStringLiteral("2009-03-31T17:59:59.045")), dt);
    EXPECT_EQ(fromDbDateTime(QStringLiteral("2009-03-31T17:59:59")), dt.addMSecs(-45));
    EXPECT_FALSE(fromDbDateTime(QStringLiteral("2009-13-31T17:59:59.045")).isValid());
    EXPECT_FALSE(fromDbDateTime(QString()).isValid());
}

} // namespace
