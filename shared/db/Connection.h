#pragma once
// Opening and closing a named connection to either engine, for the database layer's own use.

#include "shared/db/DatabaseTarget.h"

#include <QSqlDatabase>

namespace qmk {

// Opens target under name with the engine's session settings (SQLite: WAL journal, full
// synchronous commits, busy timeout; PostgreSQL: durable commits and a lock timeout). Throws
// DatabaseError naming the target; the name is then free again. readOnly: a SQLite file is opened
// read-only and left as it is, a PostgreSQL session's transactions are read-only.
QSqlDatabase openConnection(const QString& name, const DatabaseTarget& target,
                            bool readOnly = false);
// Closes the connection of that name and frees the name.
void closeConnection(const QString& name);

// Scope guard for a connection of the layer's own.
class ScopedConnection {
public:
    ScopedConnection(const QString& name, const DatabaseTarget& target, bool readOnly = false)
        : m_name(name), m_db(openConnection(name, target, readOnly))
    {}
    ~ScopedConnection()
    {
        m_db = QSqlDatabase();
        closeConnection(m_name);
    }
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;
    const QSqlDatabase& database() const { return m_db; }

private:
    QString m_name;
    QSqlDatabase m_db;
};

// How many of the named tables the database holds. Throws DatabaseError.
int tablesPresent(const QSqlDatabase& db, const QStringList& names);

// The PostgreSQL schema file's text (the counterpart of the SQLite file the build delivers).
const char* postgreSqlSchema();

} // namespace qmk
