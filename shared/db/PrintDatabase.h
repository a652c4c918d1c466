#pragma once
// One named connection to the print database: a SQLite file or a PostgreSQL database (see
// DatabaseTarget.h). The database must exist with its tables: a SQLite file is delivered empty
// with its four tables, a PostgreSQL database is given them by qmkmkdb; opening never creates
// either.

#include "shared/db/DatabaseError.h"
#include "shared/db/DatabaseTarget.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

namespace qmk {

class PrintDatabase {
public:
    // ReadWrite: brings the schema up to date on opening. ReadOnly: for a program that only
    // reads (the web view): the SQLite file is opened read-only, the PostgreSQL session's
    // transactions are read-only, and nothing is upgraded, so a database at an older schema
    // version is refused as well as a newer one.
    enum class Access { ReadWrite, ReadOnly };

    // Opens path (a DatabasePath value) under connectionName with the engine's session settings
    // (see Connection.h), and brings the schema up to date (see SchemaUpgrades.h) when access is
    // ReadWrite. Throws DatabaseError, naming the database without any password, when it is
    // missing or unreachable, not a print database, newer or cannot be upgraded (read-only:
    // older).
    PrintDatabase(const QString& connectionName, const QString& path,
                  Access access = Access::ReadWrite);
    // Closes the connection and removes its name.
    ~PrintDatabase();
    PrintDatabase(const PrintDatabase&) = delete;
    PrintDatabase& operator=(const PrintDatabase&) = delete;

    QSqlDatabase database() const;
    Engine engine() const;
    // The database as messages name it.
    const QString& displayName() const { return m_display; }
    // Begins a write transaction and rolls it back. Throws DatabaseError, naming the database,
    // when it cannot be written (read-only, or held by another writer past the busy timeout).
    void requireWritable() const;

    // The four tables every print database holds.
    static const QStringList& tableNames();

private:
    QString m_name;
    QString m_display;
};

// Throws DatabaseError, naming the database as name, unless db holds the print database's tables
// at a schema version this program knows (the current one or older).
void checkPrintDatabase(const QSqlDatabase& db, const QString& name);

// The text form in which date-times are stored: sortable, to the millisecond. The wall-clock
// fields are written as they stand, whether the date-time is local, UTC or
// at an offset.
QString toDbDateTime(const QDateTime& dt);
// A stored date-time as local time; invalid when the text is not one.
QDateTime fromDbDateTime(const QString& text);

} // namespace qmk
