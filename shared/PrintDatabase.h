#pragma once
// One named connection to the print database file. The file must exist: it is delivered empty
// with its four tables, and opening never creates it.

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <stdexcept>

namespace qmk {

class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    explicit DatabaseError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

class PrintDatabase {
public:
    // Opens path read-write under connectionName with a WAL journal, fully synchronous commits
    // and a busy timeout. Throws DatabaseError when the file is missing or not a print database.
    PrintDatabase(const QString& connectionName, const QString& path);
    // Closes the connection and removes its name.
    ~PrintDatabase();
    PrintDatabase(const PrintDatabase&) = delete;
    PrintDatabase& operator=(const PrintDatabase&) = delete;

    QSqlDatabase database() const;

    // The four tables every print database holds.
    static const QStringList& tableNames();

private:
    QString m_name;
};

// The text form in which date-times are stored: sortable, to the millisecond.
QString toDbDateTime(const QDateTime& dt);

} // namespace qmk
