#pragma once
// The print database's schema version (0: the schema file as delivered) and the ordered steps
// that bring an older database up to date. Opening a print database applies every step above
// its version, each in a transaction of its own that also records the step's version. The
// version lives in the database: SQLite's user_version, a one-row table on PostgreSQL.

#include "shared/db/DatabaseTarget.h"

#include <QSqlDatabase>
#include <QStringList>
#include <vector>

namespace qmk {

struct SchemaUpgrade {
    int version;            // the database's version once the step is applied; ascending
    QStringList statements; // run in order, on either engine...
    // ...unless the step's text differs on PostgreSQL: then these run there instead.
    QStringList postgresqlStatements = {};

    const QStringList& statementsFor(Engine engine) const;
};

// Every step after the schema file, in order.
const std::vector<SchemaUpgrade>& schemaUpgrades();
// The version the steps bring a database to.
int latestSchemaVersion();

// The version recorded in the database, and writing it. Throws DatabaseError.
int schemaVersion(const QSqlDatabase& db);
void setSchemaVersion(const QSqlDatabase& db, int version);
// Applies every step of upgrades whose version is above the database's. A step that another
// connection applied meanwhile is skipped. Throws DatabaseError; the failing step leaves nothing.
void applySchemaUpgrades(const QSqlDatabase& db, const std::vector<SchemaUpgrade>& upgrades);
// Runs every step above the database's version in the transaction under way, and records the
// latest version. Throws DatabaseError.
void runSchemaSteps(const QSqlDatabase& db);

} // namespace qmk
