#pragma once
// Running the console's fixed statements: every failure becomes a DatabaseError.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

namespace qmk::console {

// A forward-only query on db with sql prepared. Throws DatabaseError.
QSqlQuery prepareQuery(const QSqlDatabase& db, const QString& sql);
// Executes a prepared query with the values bound. Throws DatabaseError.
void execQuery(QSqlQuery& query);
// After reading the rows of a query: throws DatabaseError when reading stopped on an error.
void checkQuery(const QSqlQuery& query);

} // namespace qmk::console
