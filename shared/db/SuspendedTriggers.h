#pragma once
// Row triggers turned off for a bulk statement inside the caller's transaction, so that it runs at
// the engine's own speed; the caller then puts right what they would have done. No other
// connection ever sees the table without them: on SQLite they are dropped and made again, on
// PostgreSQL disabled and enabled, both within the transaction.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace qmk {

class SuspendedTriggers {
public:
    // Turns off the triggers names of table. Throws DatabaseError, naming the first that is
    // missing, or with the engine's message.
    SuspendedTriggers(const QSqlDatabase& db, const QString& table, const QStringList& names);
    SuspendedTriggers(const SuspendedTriggers&) = delete;
    SuspendedTriggers& operator=(const SuspendedTriggers&) = delete;

    // Turns them on again, before the transaction commits. Throws DatabaseError.
    void restore();

private:
    QSqlDatabase m_db;
    QStringList m_restore; // the statements that turn them on again
};

} // namespace qmk
