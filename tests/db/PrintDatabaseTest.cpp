#include "shared/db/PrintDatabase.h"
#include "TestSupport.h"

#include <QFile>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace qmk;

TEST(PrintDatabase, DeliveredFileHasTheFourTablesAndOpensInWal)
{
    test::TempEnv env;
    PrintDatabase pdb("t", env.freshDatabase());
    QSqlQuery q(pdb.database());
    for (const QString& table : PrintDatabase::tableNames()) {
        EXPECT_TRUE(q.exec("SELECT count(*) FROM " + table)) << table.toStdString();
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), 0);
    }
    ASSERT_TRUE(q.exec("PRAGMA journal_mode"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "wal");
    // Names compare without regard to ASCII letter case.
    ASSERT_TRUE(q.exec("INSERT INTO tblUserInfo(UserID, UserName) VALUES(1, 'Yamada')"));
    ASSERT_TRUE(q.exec("SELECT UserID FROM tblUserInfo WHERE UserName = 'YAMADA'"));
    EXPECT_TRUE(q.next());
}

TEST(PrintDatabase, MissingOrForeignFilesAreClearErrors)
{
    test::TempEnv env;
    const QString missing = env.path("nowhere/qmkDatabase.mdb");
    EXPECT_THROW(PrintDatabase("a", missing), DatabaseError);
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_THROW(PrintDatabase("b", ""), DatabaseError);

    QFile text(env.path("notes.mdb"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray(4096, 'x'));
    text.close();
    try {
        PrintDatabase pdb("c", text.fileName());
        FAIL() << "a text file opened as a print database";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("notes.mdb")) << e.what();
    }
    // The same connection name can be used again after a failure.
    EXPECT_NO_THROW(PrintDatabase("c", env.freshDatabase()));
}

TEST(PrintDatabase, PathWithUriCharactersOpensThatFile)
{
    test::TempEnv env;
    const QString path = env.freshDatabase("odd ?#%name.mdb");
    EXPECT_NO_THROW(PrintDatabase("u", path));
}
