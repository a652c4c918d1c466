#pragma once
// Making a new, empty print database: a SQLite file, or the schema in an empty PostgreSQL
// database.

#include <QSqlDatabase>
#include <QString>

namespace qmk {

// Writes output from the schema file (the baseline), then applies every upgrade step, so that a
// new file and an upgraded old one have the same schema. The file appears only when complete.
// Throws DatabaseError.
void makePrintDatabase(const QString& schemaFile, const QString& output);

// Creates the print database's tables in the PostgreSQL database target (a DatabasePath value),
// which must hold none of them yet: the PostgreSQL schema file and every upgrade step, in one
// transaction. Throws DatabaseError naming the target; nothing is then written.
void makePostgreSqlPrintDatabase(const QString& target);

// Creates the print database's tables as the engine's schema file has them (version 0, before
// any upgrade step) in the transaction under way on db, which holds none of them. Throws
// DatabaseError.
void createBaseSchema(const QSqlDatabase& db);

// The SQLite schema file's text, as the build delivers it.
const char* sqliteSchema();

} // namespace qmk
