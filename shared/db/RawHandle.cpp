#include "shared/db/RawHandle.h"

namespace qmk::rawdb {

DatabaseError sqliteError(sqlite3* db)
{
    const int code = sqlite3_errcode(db);
    return DatabaseError(QString::fromUtf8(sqlite3_errmsg(db)),
                         code == SQLITE_BUSY || code == SQLITE_LOCKED || code == SQLITE_IOERR ||
                             code == SQLITE_FULL);
}

} // namespace qmk::rawdb
