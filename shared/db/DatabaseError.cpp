/*
 * Sorts an engine's error into transient or final by its native code, keeping the engine's text as
 * the message. The driver picks the rule: SQLSTATE for PostgreSQL, SQLite result codes for
 * anything else, a null driver included.
 */
#include "shared/db/DatabaseError.h"

#include <QSqlDriver>
#include <QSqlError>
#include <sqlite3.h>

namespace qmk {

namespace {

// A PostgreSQL error is told by its SQLSTATE; none at all means the server never answered.
bool transientOnPostgreSql(const QSqlError& error)
{
    const QString state = error.nativeErrorCode();
    if (error.type() == QSqlError::ConnectionError || state.size() != 5) {
        return true;
    }
    // Two characters stand for a whole SQLSTATE class, such as 08 for connection errors or 40 for
    // rollbacks like a deadlock. The full codes pick one case each: 55P03 is a lock not available,
    // 25006 a read-only transaction.
    for (const char* prefix : {"08", "40", "53", "57", "58", "55P03", "25006"}) {
        if (state.startsWith(QLatin1String(prefix))) {
            return true;
        }
    }
    return false;
}

} // namespace

DatabaseError DatabaseError::fromSql(const QSqlError& error, const QSqlDriver* driver)
{
    if (driver && driver->dbmsType() == QSqlDriver::PostgreSQL) {
        return DatabaseError(error.text(), transientOnPostgreSql(error));
    }
    bool ok = false;
    // Extended codes carry the primary one in the low byte: 261 & 0xff is 5, SQLITE_BUSY. Text
    // that is no number leaves the error final.
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff; // the primary result code
    bool transient = false;
    if (ok) {
        switch (code) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_NOMEM:
        case SQLITE_READONLY:
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_CANTOPEN:
        case SQLITE_PROTOCOL:
            transient = true;
            break;
        default:
            break;
        }
    }
    return DatabaseError(error.text(), transient);
}

} // namespace qmk
