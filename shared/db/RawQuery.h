#pragma once
// A statement run on the connection's own handle (SQLite's statement, libpq's result) and its
// fields read as the engine gives them, without a Qt value for each: for the long lists written
// out as CSV, where making a QVariant and a QString of every field costs more than the reading.
// The text is the same on both engines, values bound by name (":name") as with QSqlQuery. A
// field is read as text (UTF-8; integers in decimal), as a number, or as a Qt value. The query
// runs within whatever transaction the connection has open; on PostgreSQL its result is taken
// whole, so it suits statements of a bounded number of rows (a page).

#include <QByteArrayView>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <memory>

namespace qmk {

class RawQuery {
public:
    // Prepares statement on db. Throws DatabaseError.
    RawQuery(const QSqlDatabase& db, const QString& statement);
    // Ends the statement: on SQLite it then holds no snapshot.
    ~RawQuery();
    RawQuery(const RawQuery&) = delete;
    RawQuery& operator=(const RawQuery&) = delete;

    // value: a string, an integer, a floating point number or a null QVariant.
    void bindValue(const QString& name, const QVariant& value);
    // Runs the statement with the values bound; its rows follow. Throws DatabaseError.
    void exec();
    // Moves to the next row; false after the last. Throws DatabaseError.
    bool next();

    // The current row's fields, for columns 0 to the statement's last.
    bool isNull(int column) const;
    // The field's text, valid until the next move; empty for NULL.
    QByteArrayView text(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    // The field as Qt gives it: qint64, double, a QString, or a null QVariant.
    QVariant value(int column) const;

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace qmk
