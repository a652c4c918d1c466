#pragma once
// Where the print database lives: a SQLite file (the embedded default) or a PostgreSQL database.
// DatabasePath holds either a file path or a PostgreSQL target, as a URI
// ("postgresql://[user@]host[:port]/dbname[?key=value&...]") or as keyword pairs
// ("host=/var/run/postgresql dbname=quillmark"). Passwords never appear in it: the PostgreSQL
// client finds them in its password file (~/.pgpass, PGPASSFILE) or in PGPASSWORD.

#include <QSqlDatabase>
#include <QString>

namespace qmk {

enum class Engine { SQLite, PostgreSQL };

struct DatabaseTarget {
    Engine engine = Engine::SQLite;
    QString path; // the SQLite file
    // The PostgreSQL connection: empty fields (port -1) are left to the client's defaults and
    // environment (PGHOST, PGUSER, ...).
    QString host;
    int port = -1;
    QString user;
    QString dbname;
    QString options; // further client keywords, "key='value'" separated by ';'

    // Reads a DatabasePath value. Throws DatabaseError, without repeating the value, when it
    // names PostgreSQL but cannot be read or holds a password.
    static DatabaseTarget parse(const QString& value);
    // True when value names a PostgreSQL database (whether or not it can be read).
    static bool isPostgreSql(const QString& value);

    // How messages name the database: the file path, or the PostgreSQL target as a URI.
    QString display() const;
    // Sets driver, names and options on a connection made with driverName().
    void configure(QSqlDatabase& db) const;
    QString driverName() const;
};

// The engine a connection talks to.
Engine engineOf(const QSqlDatabase& db);

} // namespace qmk
