/*
 * Runs a throwaway PostgreSQL server for the tests, kept whole in one folder under /tmp that holds
 * its data, log and socket. That folder's path is the only handle: stopping, checking and
 * connecting all work from it. Starting creates the cluster, brings the server up and prepares a
 * template database, and a failure in those steps removes the folder again. Tests ask for the
 * socket folder, which comes from the server recorded in the state file if its socket is there, or
 * else from a server this process starts and stops itself.
 */
#include "PostgresServer.h"

#include "TestSupport.h"
#include "shared/db/DatabaseFile.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace qmk::test {

namespace {

// The newest installed server's programs.
QString binDir()
{
    QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql"))
                               .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Compared as numbers, because by name "9" would come after "16".
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    if (versions.isEmpty()) {
        throw std::runtime_error("PostgreSQL is not installed (the postgresql package)");
    }
    return QStringLiteral("/usr/lib/postgresql/%1/bin/").arg(versions.last());
}

// Runs a server program as the user that owns the server's folder.
ProcessResult runTool(const QString& tool, const QStringList& args, int timeoutMs = 60000)
{
    const QString program = binDir() + tool;
    const std::optional<OtherUser> user = otherUser();
    // initdb and pg_ctl refuse to run as root, so they run as the other user whenever otherUser()
    // gives one.
    const ProcessResult r =
        user ? runProgramAs(*user, program, args, timeoutMs) : runProgram(program, args, timeoutMs);
    // Callers need not look at the exit code: a result that is returned has exit code 0.
    if (r.exitCode != 0) {
        throw std::runtime_error(
            QStringLiteral("%1 failed: %2%3").arg(tool, r.out, r.err).toStdString());
    }
    return r;
}

QString dataDir(const QString& socketDir)
{
    return socketDir + QStringLiteral("/data");
}

// The server this process started, stopped when the process ends.
struct OwnServer {
    // Stays empty while the process uses a server it did not start, and then the destructor stops
    // nothing.
    QString socketDir;
    ~OwnServer()
    {
        if (!socketDir.isEmpty()) {
            PostgresServer::stop(socketDir);
        }
    }
};

} // namespace

PostgresServer PostgresServer::start()
{
    // mkdtemp writes the final name into this buffer. The fixture program stops a recorded server
    // only if its path begins with this prefix.
    QByteArray pattern("/tmp/qmkpg-XXXXXX");
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot make a folder for PostgreSQL");
    }
    const QString dir = QString::fromLocal8Bit(pattern);
    // mkdtemp opens the folder to its owner alone, so the other user could not create the cluster
    // in it without this.
    if (const std::optional<OtherUser> user = otherUser()) {
        if (chown(pattern.constData(), user->uid, user->gid) != 0) {
            throw std::runtime_error("cannot hand the PostgreSQL folder over");
        }
    }
    try {
        runTool(QStringLiteral("initdb"),
                {QStringLiteral("-D"), dataDir(dir), QStringLiteral("-U"),
                 QLatin1String(kPostgresUser), QStringLiteral("--auth=trust"), QStringLiteral("-E"),
                 QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("-N")});
        // Appended after initdb has written the file, as the last setting of a name wins, and
        // before the start, as some of these are read only then. With fsync off a crash may lose
        // data, which does not matter for a server that is thrown away.
        QFile conf(dataDir(dir) + QStringLiteral("/postgresql.conf"));
        if (!conf.open(QIODevice::Append)) {
            throw std::runtime_error("cannot write postgresql.conf");
        }
        conf.write(QStringLiteral("listen_addresses = ''\n"
                                  "unix_socket_directories = '%1'\n"
                                  "fsync = off\nfull_page_writes = off\n"
                                  "max_connections = 300\nshared_buffers = 32MB\n")
                       .arg(dir)
                       .toUtf8());
        conf.close();
        // -w waits until the server accepts connections, which the next step needs at once.
        runTool(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), dataDir(dir), QStringLiteral("-l"),
                                           dir + QStringLiteral("/server.log"),
                                           QStringLiteral("-w"), QStringLiteral("start")});
        postgresAdmin(dir,
                      QStringLiteral("CREATE DATABASE %1").arg(QLatin1String(kPostgresTemplate)));
        makePostgreSqlPrintDatabase(postgresTarget(dir, QLatin1String(kPostgresTemplate)));
    } catch (...) {
        // Also works on a half-made server: without a pid file it only removes the folder. It
        // swallows pg_ctl's errors, so the first error is the one passed on.
        stop(dir);
        throw;
    }
    return PostgresServer{dir};
}

bool PostgresServer::running(const QString& socketDir)
{
    // Looks for the socket file, named after the port, and makes no connection.
    return !socketDir.isEmpty() && QFile::exists(socketDir + QStringLiteral("/.s.PGSQL.5432"));
}

void PostgresServer::stop(const QString& socketDir)
{
    // No pid file means no server to stop, for example when initdb failed. Immediate mode skips
    // the orderly shutdown, since the data is deleted next.
    if (QFile::exists(dataDir(socketDir) + QStringLiteral("/postmaster.pid"))) {
        try {
            runTool(QStringLiteral("pg_ctl"),
                    {QStringLiteral("-D"), dataDir(socketDir), QStringLiteral("-m"),
                     QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
        } catch (const std::exception&) {
            // Removed all the same: the server cannot outlive its folder for long.
        }
    }
    QDir(socketDir).removeRecursively();
}

QString postgresTarget(const QString& socketDir, const QString& dbname)
{
    // libpq takes a host that begins with a slash as the folder of a Unix socket.
    return QStringLiteral("host=%1 user=%2 dbname=%3")
        .arg(socketDir, QLatin1String(kPostgresUser), dbname);
}

void postgresAdmin(const QString& socketDir, const QString& sql)
{
    // A name of its own for each call, since addDatabase replaces a connection that has the same
    // name.
    const QString name = QStringLiteral("admin-") + QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(socketDir);
        db.setUserName(QLatin1String(kPostgresUser));
        // The database initdb creates, so it is there before any of the tests' own.
        db.setDatabaseName(QStringLiteral("postgres"));
        QString error;
        if (!db.open()) {
            error = db.lastError().text();
        } else if (QSqlQuery q(db); !q.exec(sql)) {
            error = q.lastError().text();
        }
        db.close();
        if (!error.isEmpty()) {
            // The throw skips the removal below, so the connection is removed here, after letting
            // go of the handle that Qt would otherwise report as still in use.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw std::runtime_error(QStringLiteral("%1: %2").arg(sql, error).toStdString());
        }
    }
    QSqlDatabase::removeDatabase(name);
}

const QString& postgresSocketDir()
{
    // Static, so its destructor runs at the normal end of the process and not when this function
    // returns.
    static OwnServer own;
    // Worked out once, on the first call. If starting a server throws, the next call tries again.
    static const QString dir = [] {
        QFile state(QStringLiteral(QMK_TEST_PG_STATE));
        if (state.open(QIODevice::ReadOnly)) {
            const QString recorded = QString::fromUtf8(state.readAll()).trimmed();
            // The state file can outlast its server, so the recorded folder counts only while its
            // socket exists.
            if (PostgresServer::running(recorded)) {
                return recorded;
            }
        }
        own.socketDir = PostgresServer::start().socketDir;
        return own.socketDir;
    }();
    return dir;
}

} // namespace qmk::test
