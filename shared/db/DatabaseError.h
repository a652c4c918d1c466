#pragma once
// What the print database layer throws.

#include <QString>
#include <stdexcept>

class QSqlError;
class QSqlDriver;

namespace qmk {

class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    explicit DatabaseError(const QString& message, bool transient = false)
        : std::runtime_error(message.toStdString()), m_transient(transient)
    {}
    // An engine error; transient when the same work may succeed later as it stands (another
    // writer holds the file, the file cannot be written just now, the disk is full, an I/O
    // error; on PostgreSQL also a lost connection, a deadlock or a server shutting down), not
    // when the work itself was refused (a constraint, a bad statement). driver tells the engine.
    static DatabaseError fromSql(const QSqlError& error, const QSqlDriver* driver);

    bool transient() const { return m_transient; }

private:
    bool m_transient = false;
};

} // namespace qmk
