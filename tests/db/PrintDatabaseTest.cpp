#include "shared/db/PrintDatabase.h"
#include "TestSupport.h"
#include "shared/db/ReadTransaction.h"
#include "shared/db/Transaction.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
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

// A write-ahead log that grew while a reader held its snapshot is cut back to the journal size
// limit once the reader has gone and a checkpoint has caught up.
TEST(PrintDatabase, AGrownWriteAheadLogIsGivenBackAfterTheNextCheckpoint)
{
    test::TempEnv env;
    const QString path = env.freshDatabase();
    PrintDatabase writer("w", path);
    const auto walSize = [&] { return QFileInfo(path + "-wal").size(); };
    int next = 0;
    const auto insertMany = [&](int n) {
        Transaction t(writer.database());
        QSqlQuery q(writer.database());
        ASSERT_TRUE(q.prepare("INSERT INTO tblPrintingData (UserID, PrinterID, ComputerName,"
                              " DocumentPages, SidesOfPaper, SheetsOfPaper, dbDateTime)"
                              " VALUES (1, 1, :pc, 1, 1, 1, :at)"));
        for (int i = 0; i < n; ++i, ++next) {
            q.bindValue(":pc", QString("PC%1").arg(next, 30, 10, QChar('0')));
            q.bindValue(":at",
                        toDbDateTime(
                            QDateTime(QDate(2025, 1, 1), QTime(0, 0)).addMSecs(qint64(next) * 10)));
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
        t.commit();
    };
    {
        PrintDatabase reader("r", path, PrintDatabase::Access::ReadOnly);
        const ReadTransaction snapshot(reader.database());
        QSqlQuery r(reader.database());
        ASSERT_TRUE(r.exec("SELECT count(*) FROM tblPrintingData") && r.next());
        for (int batch = 0; batch < 40 && walSize() < 24 << 20; ++batch) {
            insertMany(5000);
        }
        ASSERT_GE(walSize(), 24 << 20);
    }
    // This commit's checkpoint catches up; the next write starts the log again and cuts it back.
    insertMany(1);
    insertMany(1);
    EXPECT_LE(walSize(), 8 << 20);
}
