#pragma once
// Reading and writing whole tables fast, row by row, for moving a print database between
// engines: on PostgreSQL through COPY, on SQLite through the library's own statements. A row is
// its columns as text (a null QByteArray for NULL), in the order the columns were named.

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <memory>

namespace qmk {

using TableRow = QList<QByteArray>;

// The rows a query gives, on a connection of either engine. The query's text is the same on
// both and must not end in ";".
class TableReader {
public:
    TableReader(const QSqlDatabase& db, const QString& select, int columns);
    ~TableReader();
    TableReader(const TableReader&) = delete;
    TableReader& operator=(const TableReader&) = delete;
    // The next row into row; false at the end. Throws DatabaseError.
    bool next(TableRow& row);
    // The same for a query whose columns are all integers (NULL reads as 0), without making
    // text of them where the engine gives numbers. Throws DatabaseError.
    bool next(QList<qint64>& row);

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// Appends rows to table's columns in the transaction under way. Columns named in integers are
// stored as numbers, the others as text.
class TableWriter {
public:
    TableWriter(const QSqlDatabase& db, const QString& table, const QStringList& columns,
                const QStringList& integers);
    // Abandons what was not finished (the transaction is then to be rolled back).
    ~TableWriter();
    TableWriter(const TableWriter&) = delete;
    TableWriter& operator=(const TableWriter&) = delete;
    // Throws DatabaseError (a refused row may show only at finish on PostgreSQL).
    void add(const TableRow& row);
    // Sends what is left and checks that every row was taken. Throws DatabaseError.
    void finish();

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace qmk
