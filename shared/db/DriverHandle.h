#pragma once
// The engine's own connection handle behind a Qt connection, for the few things Qt's driver does
// not offer (streaming copies, cancelling a statement, keeping the log). Qt names the handle's type
// as the compiler spells it: "sqlite3*", and "pg_conn*" for libpq's PGconn.

#include "shared/db/DatabaseError.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

struct sqlite3;
struct pg_conn;

namespace qmk {

namespace detail {
template <typename Handle> Handle* driverHandle(const QSqlDatabase& db, const char* typeName)
{
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), typeName) != 0) {
        throw DatabaseError(QStringLiteral("the database driver gives no %1 handle (%2)")
                                .arg(QLatin1String(typeName), QLatin1String(v.typeName())));
    }
    return *static_cast<Handle* const*>(v.constData());
}
} // namespace detail

inline sqlite3* sqliteHandle(const QSqlDatabase& db)
{
    return detail::driverHandle<sqlite3>(db, "sqlite3*");
}

inline pg_conn* postgresHandle(const QSqlDatabase& db)
{
    return detail::driverHandle<pg_conn>(db, "pg_conn*");
}

} // namespace qmk
