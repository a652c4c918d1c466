#pragma once
// Running fixed statements: every failure becomes a DatabaseError with the engine's message.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <initializer_list>
#include <utility>

namespace qmk {

// A forward-only query on db with sql prepared. Throws DatabaseError.
QSqlQuery prepareQuery(const QSqlDatabase& db, const QString& sql);
// Executes a prepared query with the values bound. Throws DatabaseError.
void execQuery(QSqlQuery& query);
// Executes sql on query, as it stands (no values to bind). Throws DatabaseError.
void execText(QSqlQuery& query, const QString& sql);
// Prepares sql, binds each value by its name and executes. Throws DatabaseError.
QSqlQuery runQuery(const QSqlDatabase& db, const QString& sql,
                   std::initializer_list<std::pair<QString, QVariant>> values = {});
// After reading the rows of a query: throws DatabaseError when reading stopped on an error.
void checkQuery(const QSqlQuery& query);
// The first column of every row of an executed query, as text. Throws DatabaseError.
QStringList firstColumn(QSqlQuery query);

} // namespace qmk
