#include "shared/db/PrintDatabase.h"

#include "shared/db/Connection.h"
#include "shared/db/SchemaUpgrades.h"
#include "shared/db/Sql.h"
#include "shared/db/Transaction.h"

#include <QSqlError>
#include <QSqlQuery>

namespace qmk {

namespace {

// The error of a database that opened but cannot be used, naming it.
DatabaseError unusable(const QString& name, const DatabaseError& e)
{
    return DatabaseError(QStringLiteral("The print database %1 cannot be used: %2")
                             .arg(name, QString::fromStdString(e.what())),
                         e.transient());
}

} // namespace

void checkPrintDatabase(const QSqlDatabase& db, const QString& name)
{
    QStringList required = PrintDatabase::tableNames();
    if (engineOf(db) == Engine::PostgreSQL) {
        required << QStringLiteral("tblSchemaVersion");
    }
    if (tablesPresent(db, required) != required.size()) {
        throw DatabaseError(
            QStringLiteral("%1 is not a print database: its tables are missing.").arg(name));
    }
    // A database that a newer program has upgraded holds what this one does not know to keep
    // right (tables it fills, triggers it relies on): used as it stands, it would be quietly
    // spoilt.
    const int known = latestSchemaVersion();
    const int version = schemaVersion(db);
    if (version > known) {
        throw DatabaseError(QStringLiteral("The print database %1 comes from a newer version of"
                                           " Quillmark (schema version %2; this program knows up"
                                           " to %3). Install the newer version.")
                                .arg(name)
                                .arg(version)
                                .arg(known));
    }
}

namespace {

// Checks that the connection is to a print database and brings its schema up to date; a reader
// cannot, so it needs the current version.
void prepareConnection(const QSqlDatabase& db, const QString& name, PrintDatabase::Access access)
{
    checkPrintDatabase(db, name);
    if (access == PrintDatabase::Access::ReadWrite) {
        applySchemaUpgrades(db, schemaUpgrades());
        return;
    }
    const int version = schemaVersion(db);
    if (version < latestSchemaVersion()) {
        throw DatabaseError(QStringLiteral("The print database %1 is at schema version %2, older"
                                           " than this program's %3: it is brought up to date"
                                           " when the collection server starts.")
                                .arg(name)
                                .arg(version)
                                .arg(latestSchemaVersion()));
    }
}

} // namespace

const QStringList& PrintDatabase::tableNames()
{
    static const QStringList names{QStringLiteral("tblPrintingData"), QStringLiteral("tblUserInfo"),
                                   QStringLiteral("tblPrintingMachineInfo"),
                                   QStringLiteral("tblSectionInfo")};
    return names;
}

PrintDatabase::PrintDatabase(const QString& connectionName, const QString& path, Access access)
    : m_name(connectionName)
{
    if (path.isEmpty()) {
        throw DatabaseError(QStringLiteral("No print database is set (DatabasePath is empty)."));
    }
    const DatabaseTarget target = DatabaseTarget::parse(path);
    m_display = target.display();
    QSqlDatabase db = openConnection(m_name, target, access == Access::ReadOnly);
    try {
        prepareConnection(db, m_display, access);
    } catch (const DatabaseError& e) {
        db = QSqlDatabase();
        closeConnection(m_name);
        if (QString::fromStdString(e.what()).contains(m_display)) {
            throw;
        }
        throw unusable(m_display, e);
    }
}

PrintDatabase::~PrintDatabase()
{
    closeConnection(m_name);
}

QSqlDatabase PrintDatabase::database() const
{
    return QSqlDatabase::database(m_name, false);
}

Engine PrintDatabase::engine() const
{
    return engineOf(database());
}

void PrintDatabase::requireWritable() const
{
    try {
        // Beginning is not enough: the file is found read-only only at the first write.
        Transaction probe(database());
        setSchemaVersion(database(), schemaVersion(database()));
    } catch (const DatabaseError& e) {
        throw DatabaseError(QStringLiteral("The print database %1 cannot be written: %2")
                                .arg(m_display, QString::fromUtf8(e.what())),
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
