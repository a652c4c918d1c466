// qmkbackup against a real collection server that goes on storing records while the copy is
// taken, and its errors.

#include "RetrieverHarness.h"
#include "TestSupport.h"
#include "shared/Settings.h"
#include "shared/TdmRegistryCtl.h"

#include <QFile>
#include <QSqlQuery>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace qmk;
using namespace qmk::test;

namespace {

// A value of the copy, through a connection of its own.
qint64 valueOf(const QString& file, const QString& sql)
{
    qint64 value = -1;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("copy"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next()) {
                value = q.value(0).toLongLong();
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("copy"));
    return value;
}

TEST(Backup, ACopyIsTakenWhileTheServerStoresAndIsWholeAndChecked)
{
    TempEnv env;
    RetrieverProcess server(env);
    ASSERT_TRUE(server.start());
    for (int n = 0; n < 200; ++n) {
        server.sendAgent(numberedFrame(n));
    }
    ASSERT_TRUE(server.waitForRows(200));
    // Records keep arriving while the copy is taken: the server is never held off.
    std::atomic<bool> stop = false;
    std::atomic<int> sent = 200;
    std::thread agents([&] {
        while (!stop) {
            server.sendAgent(numberedFrame(sent++));
            std::this_thread::sleep_for(std::chrono::milliseconds(2)); // an office's pace, roughly
        }
    });
    const QString copy = env.path(QStringLiteral("backup.mdb"));
    const ProcessResult r = runProgram(QStringLiteral("qmkbackup"), {copy}, 60000);
    const int before = sent;
    ASSERT_TRUE(server.waitForRows(before + 20, 20000)) << "the server stopped storing";
    stop = true;
    agents.join();
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("copied to"))) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(copy + QStringLiteral(".part")));
    EXPECT_GE(valueOf(copy, QStringLiteral("SELECT count(*) FROM tblPrintingData")), 200);
    EXPECT_EQ(valueOf(copy, QStringLiteral("SELECT count(*) FROM tblUserInfo")), 1);
    EXPECT_TRUE(server.waitForRows(sent, 60000)) << "every record sent is stored";
}

TEST(Backup, FailuresSayWhyAndLeaveNothing)
{
    TempEnv env;
    const QString db = env.freshDatabase(QStringLiteral("print.mdb"));
    const QString target = env.path(QStringLiteral("copy.mdb"));
    const struct {
        const char* name;
        QStringList args;
        int exitCode;
        const char* says;
        QString leftOut;
    } cases[] = {
        {"no target", {}, 2, "usage", QString()},
        {"a missing database",
         {QStringLiteral("--database"), env.path("none.mdb"), target},
         1,
         "no such database file",
         target},
        {"a folder that is not there",
         {QStringLiteral("--database"), db, env.path("no/such/copy.mdb")},
         1,
         "copy.mdb.part",
         env.path("no/such/copy.mdb")},
        {"a PostgreSQL database",
         {QStringLiteral("--database"), QStringLiteral("host=/tmp dbname=print"), target},
         2,
         "pg_dump",
         target},
    };
    for (const auto& c : cases) {
        const ProcessResult r = runProgram(QStringLiteral("qmkbackup"), c.args, 20000);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says)))
            << c.name << ": " << r.err.toStdString();
        if (!c.leftOut.isEmpty()) {
            EXPECT_FALSE(QFile::exists(c.leftOut)) << c.name;
            EXPECT_FALSE(QFile::exists(c.leftOut + QStringLiteral(".part"))) << c.name;
        }
    }
    // The setting names the database when no --database is given.
    TdmRegistryCtl().write(settings::DatabasePath, db);
    const ProcessResult r = runProgram(QStringLiteral("qmkbackup"), {target}, 20000);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(valueOf(target, QStringLiteral("SELECT count(*) FROM tblPrintingData")), 0);
}

} // namespace
