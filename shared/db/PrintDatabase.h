#pragma once
// One named connection to the print database file. The file must exist: it is delivered empty
// with its four tables, and opening never creates it.

#include "shared/db/DatabaseError.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

namespace qmk {

class PrintDatabase {
public:
    // Opens path read-write under connectionName with a WAL journal, fully synchronous commits
    // and a busy timeout, and brings the schema up to date (see SchemaUpgrades.h). Throws
    // DatabaseError when the file is missing, not a print database or cannot be upgraded.
    PrintDatabase(const QString& connectionName, const QString& path);
    // Closes the connection and removes its name.
    ~PrintDatabase();
    PrintDatabase(const PrintDatabase&) = delete;
    PrintDatabase& operator=(const PrintDatabase&) = delete;

    QSqlDatabase database() const;
    // Begins a write transaction and rolls it back. Throws DatabaseError, naming the file, when
    // the file cannot be written (read-only, or held by another writer past the busy timeout).
    void requireWritable() const;

    // The four tables every print database holds.
    static const QStringList& tableNames();

private:
    QString m_name;
    QString m_path;
};

// The text form in which date-times are stored: sortable, to the millisecond. The wall-clock
// fields are written as they stand, whether the date-time is local, UTC or
// at an offset.
QString toDbDateTime(const QDateTime& dt);
// A stored date-time as local time; invalid when the text is not one.
QDateTime fromDbDateTime(const QString& text);

} // namespace qmk
