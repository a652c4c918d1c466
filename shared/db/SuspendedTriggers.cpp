/*
 * Turns the named triggers off in the constructor and collects in m_restore, in the same order,
 * the statement that undoes each; restore() runs that list. No destructor turns them on again, so
 * a caller that gives up must roll its transaction back, which also undoes a constructor that
 * failed half way.
 */
#include "shared/db/SuspendedTriggers.h"

#include "shared/db/DatabaseError.h"
#include "shared/db/DatabaseTarget.h"
#include "shared/db/Sql.h"

namespace qmk {

namespace {

// The statement that made trigger name, as SQLite stores it; empty when there is none.
QString sqliteTrigger(const QSqlDatabase& db, const QString& name)
{
    QSqlQuery q = runQuery(
        db, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = :name"),
        {{QStringLiteral(":name"), name}});
    const QString text = q.next() ? q.value(0).toString() : QString();
    checkQuery(q);
    return text;
}

// On PostgreSQL a trigger's name is unique only within its table, hence the condition on the
// table. For an unknown table to_regclass gives NULL, no row matches and the result is false.
bool postgreSqlTriggerExists(const QSqlDatabase& db, const QString& table, const QString& name)
{
    // Names without quotes are stored in lower case.
    QSqlQuery q = runQuery(
        db,
        QStringLiteral("SELECT 1 FROM pg_trigger WHERE tgname = :name"
                       " AND tgrelid = to_regclass(:table)"),
        {{QStringLiteral(":name"), name.toLower()}, {QStringLiteral(":table"), table.toLower()}});
    const bool found = q.next();
    checkQuery(q);
    return found;
}

[[noreturn]] void missing(const QString& name)
{
    throw DatabaseError(QStringLiteral("The print database lacks its trigger %1.").arg(name));
}

} // namespace

SuspendedTriggers::SuspendedTriggers(const QSqlDatabase& db, const QString& table,
                                     const QStringList& names)
    : m_db(db)
{
    const bool sqlite = engineOf(db) == Engine::SQLite;
    // Statements of the schema run as text: PostgreSQL prepares no ALTER TABLE.
    QSqlQuery q(db);
    for (const QString& name : names) {
        if (sqlite) {
            // The text has to be read before the drop, which removes it from sqlite_master.
            const QString create = sqliteTrigger(db, name);
            if (create.isEmpty()) {
                missing(name);
            }
            execText(q, QStringLiteral("DROP TRIGGER %1").arg(name));
            m_restore << create;
        } else {
            if (!postgreSqlTriggerExists(db, table, name)) {
                missing(name);
            }
            const QString alter = QStringLiteral("ALTER TABLE %1 %2 TRIGGER %3");
            execText(q, alter.arg(table, QStringLiteral("DISABLE"), name));
            m_restore << alter.arg(table, QStringLiteral("ENABLE"), name);
        }
    }
}

void SuspendedTriggers::restore()
{
    QSqlQuery q(m_db);
    for (const QString& statement : std::as_const(m_restore)) {
        execText(q, statement);
    }
    // A second call then does nothing; when a statement throws, the list is kept.
    m_restore.clear();
}

} // namespace qmk
