#include "BenchSupport.h"

#include "PostgresServer.h"
#include "shared/db/Connection.h"
#include "shared/db/DatabaseError.h"
#include "shared/db/Sql.h"

#include "platform/Locations.h"
#include "shared/CertificateAuthority.h"
#include "shared/ClientEnrolment.h"
#include "shared/ConsoleLockClient.h"
#include "shared/EnrolmentCodes.h"
#include "shared/TdmRegistryCtl.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace qmk::bench {

namespace {
// Points to a local object of benchMain, so it is valid only while that function runs.
QTemporaryDir* g_dir = nullptr;
}

int benchMain(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(QDir::tempPath() + "/qmk-bench-XXXXXX");
    g_dir = &dir;
    qputenv(Locations::kMachineStoreVar, dir.filePath("machine.db").toUtf8());
    qputenv(Locations::kUserStoreVar, dir.filePath("user.db").toUtf8());
    qputenv(Locations::kRunDirVar, dir.filePath("run").toUtf8());
    QString error;
    if (!CertificateAuthority().init("bench", &error)) {
        qFatal("cannot make the certificate authority: %s", qPrintable(error));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

void useEnrolment(const BenchServer& server, bool on)
{
    static bool enrolled = false;
    const ClientEnrolment enrolment;
    if (on && !enrolled) {
        QString error;
        const auto code =
            EnrolmentCodes(CertificateAuthority()).issue({}, ClientRole::Agent, 1, &error);
        if (!code || !enrolment.enrol("127.0.0.1", server.agentPort(), *code, &error)) {
            qFatal("cannot enrol: %s", qPrintable(error));
        }
        enrolled = true;
    }
    const QString crt = enrolment.file("client.crt");
    if (on) {
        QFile::rename(crt + ".off", crt);
    } else {
        QFile::rename(crt, crt + ".off");
    }
}

QString freshDatabase(const QString& name)
{
    const QString path = g_dir->filePath(name);
    // The old files have to go first: QFile::copy does not overwrite, and a leftover SQLite "-wal"
    // file belongs to the previous database.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        QFile::remove(path + QLatin1String(suffix));
    }
    QFile::copy(QStringLiteral(QMK_EMPTY_DATABASE), path);
    // The copy takes over the template's permissions, which may be read-only.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

qint64 lastRow(const QString& databasePath)
{
    try {
        ScopedConnection c("lastRow", DatabaseTarget::parse(databasePath), true);
        QSqlQuery q = runQuery(c.database(), "SELECT max(rowid) FROM tblPrintingData");
        // An empty table gives a NULL maximum, read as 0. The result equals the number of rows
        // only while row ids run from 1 without gaps. Errors give -1, which a waiting caller
        // treats as not there yet.
        return q.next() ? q.value(0).toLongLong() : -1;
    } catch (const DatabaseError&) {
        return -1;
    }
}

const QString& postgresSocketDir()
{
    // A server of its own (bench/pg_bench_server.sh), left running and as it is when the run ends.
    static const QString given = qEnvironmentVariable("QMK_BENCH_PG_SOCKET");
    if (!given.isEmpty()) {
        return given;
    }
    struct Server {
        Server() : dir(test::PostgresServer::start().socketDir)
        {
            test::postgresAdmin(dir, "ALTER SYSTEM SET fsync = on");
            test::postgresAdmin(dir, "ALTER SYSTEM SET full_page_writes = on");
            test::postgresAdmin(dir, "SELECT pg_reload_conf()");
        }
        ~Server() { test::PostgresServer::stop(dir); }
        QString dir;
    };
    static Server server;
    return server.dir;
}

QString freshPostgresDatabase()
{
    static int n = 0;
    // Each call uses the next number, bench1, then bench2, so a database still in use by an
    // earlier benchmark is not touched.
    const QString name = QStringLiteral("bench%1").arg(++n);
    test::postgresAdmin(postgresSocketDir(),
                        QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name));
    test::postgresAdmin(postgresSocketDir(),
                        QStringLiteral("CREATE DATABASE %1 TEMPLATE %2")
                            .arg(name, QLatin1String(test::kPostgresTemplate)));
    return test::postgresTarget(postgresSocketDir(), name);
}

QByteArray stampAt(qint64 ms)
{
    // 61005 ms gives the time 000101 and the fraction 0005.
    const QDateTime t = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(ms);
    return t.toString("yyyyMMddHHmmss").toLatin1() +
           QByteArray::number(t.time().msec()).rightJustified(4, '0');
}

BenchServer::BenchServer(const QString& databasePath, const char* prepareSql) : m_path(databasePath)
{
    // Runs on a connection of its own that is closed again before the service opens the database.
    if (prepareSql) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(m_path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db, prepareSql, nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    const TdmRegistryCtl reg;
    // The process id spreads the ports of parallel runs: 12345 gives 24576 + 4345 = 28921, and the
    // console port is 28922. All settings must be written before ServiceStart.
    const int port = 0x6000 + int(QCoreApplication::applicationPid() % 8000);
    reg.write(settings::DatabasePath, m_path);
    reg.write(settings::PortNumber, port);
    reg.write(settings::PortNumberConsole, port + 1);
    reg.write(settings::IPAddress, "127.0.0.1");
    reg.write(settings::TempDir, g_dir->path());
    reg.write(settings::Mode, 0);
    m_service.ServiceStart();
}

BenchServer::~BenchServer()
{
    m_service.ServiceStop();
}

bool BenchServer::waitForRows(qint64 rows, int pollMs) const
{
    for (int waited = 0; waited < 600000; waited += pollMs) {
        if (lastRow(m_path) >= rows) {
            return true;
        }
        QThread::msleep(static_cast<unsigned long>(pollMs));
    }
    return false;
}

bool BenchServer::waitForRowsByLock(qint64 rows) const
{
    for (int turn = 0; turn < 600; ++turn) {
        ConsoleLockClient console(m_service.consolePort());
        {
            // The inner block ends the lock before the pause, so it is not held while waiting. A
            // refused lock ends the wait at once, unlike missing rows, which are looked for up to
            // 600 times.
            const ConsoleLock lock(console);
            if (!lock.granted()) {
                return false;
            }
            if (lastRow(m_path) >= rows) {
                return true;
            }
        }
        QThread::msleep(100);
    }
    return false;
}

} // namespace qmk::bench
