#include "shared/db/PrintDatabase.h"

#include "shared/db/SchemaUpgrades.h"
#include "shared/db/Sql.h"
#include "shared/db/Transaction.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

namespace qmk {

namespace {

// How long a statement waits for another writer before it fails as busy (30 seconds; tests
// shorten it through QMK_DB_BUSY_TIMEOUT_MS).
int busyTimeoutMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("QMK_DB_BUSY_TIMEOUT_MS", &ok);
    return ok && ms >= 0 ? ms : 30000;
}

// The error of a file that opened but cannot be used, naming the file.
DatabaseError unusable(const QString& path, const DatabaseError& e)
{
    return DatabaseError(QStringLiteral("The print database %1 cannot be used: %2")
                             .arg(path, QString::fromStdString(e.what())),
                         e.transient());
}

// Sets the connection up and checks that it is a print database.
void prepareConnection(const QSqlDatabase& db, const QString& path)
{
    QSqlQuery q(db);
    execText(q, QStringLiteral("PRAGMA journal_mode=WAL"));
    execText(q, QStringLiteral("PRAGMA synchronous=FULL"));
    execText(q, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table'"
                               " AND name IN ('%1')")
                    .arg(PrintDatabase::tableNames().join(QStringLiteral("', '"))));
    if (!q.next() || q.value(0).toInt() != PrintDatabase::tableNames().size()) {
        throw DatabaseError(
            QStringLiteral("%1 is not a print database: its tables are missing.").arg(path));
    }
    q = QSqlQuery();
    // A file that a newer program has upgraded holds what this one does not know to keep right
    // (tables it fills, triggers it relies on): used as it stands, it would be quietly spoilt.
    const int known = schemaUpgrades().empty() ? 0 : schemaUpgrades().back().version;
    const int version = schemaVersion(db);
    if (version > known) {
        throw DatabaseError(QStringLiteral("The print database %1 comes from a newer version of"
                                           " Quillmark (schema version %2; this program knows up"
                                           " to %3). Install the newer version.")
                                .arg(path)
                                .arg(version)
                                .arg(known));
    }
    applySchemaUpgrades(db, schemaUpgrades());
}

} // namespace

const QStringList& PrintDatabase::tableNames()
{
    static const QStringList names{QStringLiteral("tblPrintingData"), QStringLiteral("tblUserInfo"),
                                   QStringLiteral("tblPrintingMachineInfo"),
                                   QStringLiteral("tblSectionInfo")};
    return names;
}

PrintDatabase::PrintDatabase(const QString& connectionName, const QString& path)
    : m_name(connectionName), m_path(path)
{
    if (path.isEmpty()) {
        throw DatabaseError(QStringLiteral("No print database is set (DatabasePath is empty)."));
    }
    if (!QFileInfo(path).isFile()) {
        throw DatabaseError(QStringLiteral("The print database %1 does not exist.").arg(path));
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    // A URI with mode=rw opens the file read-write and never creates it.
    QUrl uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    uri.setQuery(QStringLiteral("mode=rw"));
    db.setDatabaseName(uri.toString(QUrl::FullyEncoded));
    db.setConnectOptions(
        QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs()));
    try {
        if (!db.open()) {
            throw DatabaseError(QStringLiteral("The print database %1 cannot be opened: %2")
                                    .arg(path, db.lastError().text()));
        }
        try {
            prepareConnection(db, path);
        } catch (const DatabaseError& e) {
            throw QString::fromStdString(e.what()).contains(path) ? e : unusable(path, e);
        }
    } catch (...) {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        throw;
    }
}

PrintDatabase::~PrintDatabase()
{
    QSqlDatabase::database(m_name, false).close();
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase PrintDatabase::database() const
{
    return QSqlDatabase::database(m_name, false);
}

void PrintDatabase::requireWritable() const
{
    try {
        // Beginning is not enough: the file is found read-only only at the first write.
        Transaction probe(database());
        setSchemaVersion(database(), schemaVersion(database()));
    } catch (const DatabaseError& e) {
        throw DatabaseError(QStringLiteral("The print database %1 cannot be written: %2")
                                .arg(m_path, QString::fromUtf8(e.what())),
                            e.transient());
    }
}

QString toDbDateTime(const QDateTime& dt)
{
    return dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QDateTime fromDbDateTime(const QString& text)
{
    QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (dt.isValid()) {
        dt.setTimeSpec(Qt::LocalTime);
    }
    return dt;
}

} // namespace qmk
