// Making a print database file from its schema file, and the stored date-time form.

#include "TestSupport.h"
#include "shared/db/DatabaseFile.h"
#include "shared/db/PrintDatabase.h"

#include <QFile>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace qmk;

namespace {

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
