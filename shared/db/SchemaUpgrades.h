#pragma once
// The print database's schema version (0: the schema file as delivered) and the ordered steps
// that bring an older file up to date. Opening a print database applies every step above the
// file's version, each in a transaction of its own that also records the step's version.

#include <QSqlDatabase>
#include <QStringList>
#include <vector>

namespace qmk {

struct SchemaUpgrade {
    int version;            // the file's version once the step is applied; ascending
    QStringList statements; // run in order
};

// Every step after the schema file, in order.
const std::vector<SchemaUpgrade>& schemaUpgrades();

// The version recorded in the file. Throws DatabaseError.
int schemaVersion(const QSqlDatabase& db);
// Applies every step of upgrades whose version is above the file's. A step that another
// connection applied meanwhile is skipped. Throws DatabaseError; the failing step leaves nothing.
void applySchemaUpgrades(const QSqlDatabase& db, const std::vector<SchemaUpgrade>& upgrades);

} // namespace qmk
