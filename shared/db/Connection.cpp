#include "shared/db/Connection.h"

#include "shared/db/DatabaseError.h"
#include "shared/db/RawHandle.h"
#include "shared/db/Sql.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <sqlite3.h>

namespace qmk {

namespace {

// How long a statement waits for another writer before it fails as busy (30 seconds; tests
// shorten it through QMK_DB_BUSY_TIMEOUT_MS).
int busyTimeoutMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("QMK_DB_BUSY_TIMEOUT_MS", &ok);
    // A value that is unset, not a number or negative gives the default; 0 is taken as given.
    return ok && ms >= 0 ? ms : 30000;
}

// Bytes: 8 MiB.
constexpr qint64 kJournalSizeLimit = 8 * 1024 * 1024;

void configureSqlite(QSqlDatabase& db, const DatabaseTarget& target, bool readOnly)
{
    // Tested first so that a missing file is reported as such and not as a driver's open error. A
    // folder is refused here too.
    if (!QFileInfo(target.path).isFile()) {
        throw DatabaseError(
            QStringLiteral("The print database %1 does not exist.").arg(target.display()));
    }
    // A URI with mode=rw opens the file read-write and never creates it.
    QUrl uri = QUrl::fromLocalFile(QFileInfo(target.path).absoluteFilePath());
    uri.setQuery(readOnly ? QStringLiteral("mode=ro") : QStringLiteral("mode=rw"));
    // Full encoding keeps a "?" or "#" in the path from being read as the start of the URI's query
    // or fragment. The driver takes the name as a URI only because of QSQLITE_OPEN_URI below.
    db.setDatabaseName(uri.toString(QUrl::FullyEncoded));
    db.setConnectOptions(
        QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs()));
}

QStringList sessionSettings(Engine engine, bool readOnly)
{
    if (engine == Engine::SQLite && readOnly) {
        return {};
    }
    if (readOnly) {
        return {QStringLiteral("SET default_transaction_read_only = on"),
                QStringLiteral("SET client_min_messages = warning")};
    }
    if (engine == Engine::SQLite) {
        // A write-ahead log that grew while a reader held an old snapshot is cut back to this
        // size (twice what it reaches between two automatic checkpoints) once a checkpoint has
        // caught up and a writer starts it again from the beginning; the limit also cuts the log
        // to nothing when the last writer closes (keepLog).
        return {QStringLiteral("PRAGMA journal_mode=WAL"),
                QStringLiteral("PRAGMA synchronous=FULL"),
                QStringLiteral("PRAGMA journal_size_limit=%1").arg(kJournalSizeLimit)};
    }
    // A commit returns once it is durable; a lock held elsewhere fails the statement as busy
    // after the same time as on SQLite.
    return {QStringLiteral("SET synchronous_commit = on"),
            QStringLiteral("SET lock_timeout = %1").arg(busyTimeoutMs()),
            QStringLiteral("SET client_min_messages = warning")};
}

// A writer leaves the write-ahead log (empty) and its index in place when it closes: a reader
// that may not write beside the database (the web view) can open it only while both exist.
void keepLog(const QSqlDatabase& db)
{
    int on = 1;
    sqlite3_file_control(rawdb::sqlite(db), "main", SQLITE_FCNTL_PERSIST_WAL, &on);
}

} // namespace

QSqlDatabase openConnection(const QString& name, const DatabaseTarget& target, bool readOnly)
{
    if (!QSqlDatabase::isDriverAvailable(target.driverName())) {
        throw DatabaseError(QStringLiteral("The print database %1 cannot be opened: the %2 driver"
                                           " of Qt is not installed.")
                                .arg(target.display(), target.driverName()));
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(target.driverName(), name);
    try {
        if (target.engine == Engine::SQLite) {
            configureSqlite(db, target, readOnly);
        } else {
            target.configure(db);
        }
        if (!db.open()) {
            throw DatabaseError(QStringLiteral("The print database %1 cannot be opened: %2")
                                    .arg(target.display(), db.lastError().text().trimmed()),
                                target.engine == Engine::PostgreSQL);
        }
        try {
            QSqlQuery q(db);
            for (const QString& setting : sessionSettings(target.engine, readOnly)) {
                execText(q, setting);
            }
            if (target.engine == Engine::SQLite && !readOnly) {
                keepLog(db);
            }
        } catch (const DatabaseError& e) {
            throw DatabaseError(QStringLiteral("The print database %1 cannot be used: %2")
                                    .arg(target.display(), QString::fromUtf8(e.what())),
                                e.transient());
        }
    } catch (...) {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        throw;
    }
    return db;
}

int tablesPresent(const QSqlDatabase& db, const QStringList& names)
{
    QSqlQuery q(db);
    if (engineOf(db) == Engine::SQLite) {
        execText(q, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table'"
                                   " AND name IN ('%1')")
                        .arg(names.join(QStringLiteral("', '"))));
    } else {
        // PostgreSQL folds unquoted names to lower case, so tblSchemaVersion is looked up as
        // tblschemaversion. current_schema() leaves out tables of the same name in other schemas.
        execText(q, QStringLiteral("SELECT count(*) FROM information_schema.tables WHERE"
                                   " table_schema = current_schema() AND table_name IN ('%1')")
                        .arg(names.join(QStringLiteral("', '")).toLower()));
    }
    return q.next() ? q.value(0).toInt() : 0;
}

void closeConnection(const QString& name)
{
    // The false looks the connection up without opening it, and the temporary handle is gone
    // before the name is removed.
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
}

} // namespace qmk
