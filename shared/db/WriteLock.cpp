/*
 * Takes a session-level advisory lock on a PostgreSQL connection of its own, which m_holder keeps
 * open until the destructor unlocks it; for SQLite nothing is opened.
 */
#include "shared/db/WriteLock.h"

#include "shared/db/PrintDatabase.h"
#include "shared/db/Sql.h"

#include <atomic>

namespace qmk {

ExclusiveWriteLock::ExclusiveWriteLock(const QString& databasePath)
{
    if (DatabaseTarget::parse(databasePath).engine == Engine::SQLite) {
        return;
    }
    // Qt connection names are process-wide, so each holder needs its own: ExclusiveWriteLock-1,
    // ExclusiveWriteLock-2 and so on.
    static std::atomic<int> counter{0};
    m_holder = std::make_unique<PrintDatabase>(
        QStringLiteral("ExclusiveWriteLock-%1").arg(++counter), databasePath);
    runQuery(m_holder->database(),
             QStringLiteral("SELECT pg_advisory_lock(%1)").arg(kWriteLockKey));
}

ExclusiveWriteLock::~ExclusiveWriteLock()
{
    if (m_holder) {
        try {
            runQuery(m_holder->database(),
                     QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(kWriteLockKey));
        } catch (const DatabaseError&) {
            // The connection is gone, and the lock with it.
        }
    }
}

} // namespace qmk
