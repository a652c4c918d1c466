#pragma once
// Rows added to one table many at a time (one statement of many VALUES rows, the same text on
// both engines), for loading a large amount of data within one transaction.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace qmk {

class BulkInsert {
public:
    // Rows of the columns of table, sent rowsPerStatement at a time.
    BulkInsert(const QSqlDatabase& db, const QString& table, const QStringList& columns,
               int rowsPerStatement = 256);
    BulkInsert(const BulkInsert&) = delete;
    BulkInsert& operator=(const BulkInsert&) = delete;

    // Adds one row (a value per column). Throws DatabaseError.
    void add(const QVariantList& row);
    // Sends the rows added since the last statement. Throws DatabaseError. Rows not flushed are
    // dropped with the object.
    void flush();

    // Session settings for one large load on db: on SQLite a large page cache and statement
    // journals in memory. Throws DatabaseError.
    static void tuneSession(const QSqlDatabase& db);

private:
    QString statement(int rows) const;

    QSqlDatabase m_db;
    QString m_table;
    QStringList m_columns;
    int m_rowsPerStatement;
    QSqlQuery m_full; // prepared for rowsPerStatement rows
    QVariantList m_values;
};

} // namespace qmk
