#include "shared/db/DatabaseError.h"

#include <QSqlError>
#include <sqlite3.h>

namespace qmk {

DatabaseError DatabaseError::fromSql(const QSqlError& error)
{
    bool ok = false;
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
