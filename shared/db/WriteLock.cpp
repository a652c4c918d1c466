#include "shared/db/WriteLock.h"

#include "shared/db/PrintDatabase.h"
#include "shared/db/Sql.h"
#include "shared/db/Transaction.h"

#include <atomic>

namespace qmk {

namespace {

bool postgresql(const QSqlDatabase& db)
{
    return engineOf(db) == Engine::PostgreSQL;
}

} // namespace

int writeLeaseMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("QMK_DB_LEASE_MS", &ok);
    return ok && ms >= 500 ? ms : 5000;
}

void leaseWrites(const QSqlDatabase& db)
{
    if (!postgresql(db)) {
        return;
    }
    // A transaction left idle for the lease ends, and with it every lock it holds; keepalives
    // find a peer gone from the network (they do nothing on a Unix socket).
    const std::pair<const char*, QString> settings[] = {
        {"idle_in_transaction_session_timeout", QString::number(writeLeaseMs())},
        {"tcp_keepalives_idle", QStringLiteral("5")},
        {"tcp_keepalives_interval", QStringLiteral("2")},
        {"tcp_keepalives_count", QStringLiteral("3")},
    };
    for (const auto& [name, value] : settings) {
        runQuery(
            db, QStringLiteral("SELECT set_config(:name, :value, false)"),
            {{QStringLiteral(":name"), QLatin1String(name)}, {QStringLiteral(":value"), value}});
    }
}

int claimTotalsPart(const QSqlDatabase& db)
{
    if (!postgresql(db)) {
        return 0;
    }
    // Totals part 0 is everyone else's (the console, the tools); a writer takes the lowest free
    // one, so that few parts are in use and a key's rows stay few.
    for (int part = 1;; ++part) {
        QSqlQuery q = runQuery(
            db, QStringLiteral("SELECT pg_try_advisory_lock(:space, :part)"),
            {{QStringLiteral(":space"), kTotalsPartSpace}, {QStringLiteral(":part"), part}});
        if (q.next() && q.value(0).toBool()) {
            runQuery(db, QStringLiteral("SELECT set_config('qmk.part', :part, false)"),
                     {{QStringLiteral(":part"), QString::number(part)}});
            return part;
        }
    }
}

ExclusiveWriteLock::ExclusiveWriteLock(const QString& databasePath)
{
    if (DatabaseTarget::parse(databasePath).engine == Engine::SQLite) {
        return;
    }
    static std::atomic<int> counter{0};
    m_holder = std::make_unique<PrintDatabase>(
        QStringLiteral("ExclusiveWriteLock-%1").arg(++counter), databasePath);
    const QSqlDatabase db = m_holder->database();
    leaseWrites(db);
    // Held by a transaction, so that it ends with the lease when this program stops renewing it.
    m_transaction.emplace(db);
    runQuery(db, QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kWriteLockKey));
}

ExclusiveWriteLock::~ExclusiveWriteLock()
{
    // The rollback gives the lock back; a session the database ended has given it back already.
    m_transaction.reset();
}

void ExclusiveWriteLock::renew()
{
    if (m_holder) {
        runQuery(m_holder->database(), QStringLiteral("SELECT 1"));
    }
}

int ExclusiveWriteLock::renewIntervalMs() const
{
    return m_holder ? writeLeaseMs() / 4 : 0;
}

} // namespace qmk
