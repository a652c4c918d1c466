/*
 * Runs statements through QSqlQuery and turns its false returns into thrown DatabaseErrors, so
 * callers need not test each step. runQuery chains prepareQuery, the bindings and execQuery; a
 * caller that reads the rows itself ends with checkQuery.
 */
#include "shared/db/Sql.h"

#include "shared/db/DatabaseError.h"

#include <QSqlError>

namespace qmk {

QSqlQuery prepareQuery(const QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        throw DatabaseError::fromSql(q.lastError(), q.driver());
    }
    return q;
}

void execQuery(QSqlQuery& query)
{
    if (!query.exec()) {
        throw DatabaseError::fromSql(query.lastError(), query.driver());
    }
}

void execText(QSqlQuery& query, const QString& sql)
{
    if (!query.exec(sql)) {
        throw DatabaseError::fromSql(query.lastError(), query.driver());
    }
}

QStringList firstColumn(QSqlQuery query)
{
    QStringList out;
    while (query.next()) {
        out << query.value(0).toString();
    }
    // next() returns false both at the end and on an error; without this check a broken read would
    // pass for a short list.
    checkQuery(query);
    return out;
}

QSqlQuery runQuery(const QSqlDatabase& db, const QString& sql,
                   std::initializer_list<std::pair<QString, QVariant>> values)
{
    QSqlQuery q = prepareQuery(db, sql);
    for (const auto& [name, value] : values) {
        q.bindValue(name, value);
    }
    execQuery(q);
    return q;
}

void checkQuery(const QSqlQuery& query)
{
    if (query.lastError().isValid()) {
        throw DatabaseError::fromSql(query.lastError(), query.driver());
    }
}

} // namespace qmk
