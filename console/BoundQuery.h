#pragma once
// Runs one fixed statement with its values bound by name; a failure throws DatabaseError.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <initializer_list>
#include <utility>

namespace qmk::console {

using BoundValues = std::initializer_list<std::pair<QString, QVariant>>;

// The executed query, forward only, positioned before its first row.
QSqlQuery runBound(const QSqlDatabase& db, const QString& sql, BoundValues values = {});

} // namespace qmk::console
