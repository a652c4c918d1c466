#pragma once
// The engine's own handle of a Qt connection, for the modules that read or write past Qt's
// values (TableStream, RawQuery), and their errors as DatabaseError.

#include "shared/db/DatabaseError.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace qmk::rawdb {

// The driver's handle of db, of the type named (Qt's name for it: "sqlite3*", "pg_conn*").
// Throws DatabaseError when the driver gives none of that type.
template <typename Handle> Handle* handle(const QSqlDatabase& db, const char* typeName)
{
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), typeName) != 0) {
        throw DatabaseError(QStringLiteral("the database driver gives no %1 handle (%2)")
                                .arg(QLatin1String(typeName), QLatin1String(v.typeName())));
    }
    return *static_cast<Handle* const*>(v.constData());
}

inline sqlite3* sqlite(const QSqlDatabase& db)
{
    return handle<sqlite3>(db, "sqlite3*");
}

inline PGconn* postgres(const QSqlDatabase& db)
{
    return handle<PGconn>(db, "pg_conn*");
}

// The connection's last error; transient as DatabaseError::fromSql tells it.
DatabaseError sqliteError(sqlite3* db);

} // namespace qmk::rawdb
