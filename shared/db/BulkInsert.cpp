/*
 * Gathers rows into one flat list of values and sends them as multi-row INSERT statements. The
 * statement for a full batch is prepared once and used again, while a shorter remainder gets a
 * statement of its own size. Full batches go out from add() by themselves, so a caller ends the
 * load with one flush() for the tail.
 */
#include "shared/db/BulkInsert.h"

#include "shared/db/DatabaseTarget.h"
#include "shared/db/Sql.h"

namespace qmk {

BulkInsert::BulkInsert(const QSqlDatabase& db, const QString& table, const QStringList& columns,
                       int rowsPerStatement)
    : m_db(db), m_table(table), m_columns(columns), m_rowsPerStatement(rowsPerStatement)
{
    m_full = prepareQuery(db, statement(rowsPerStatement));
    m_values.reserve(rowsPerStatement * columns.size());
}

QString BulkInsert::statement(int rows) const
{
    const QString row = QStringLiteral("(") +
                        QStringList(m_columns.size(), QStringLiteral("?")).join(u',') +
                        QStringLiteral(")");
    // Two columns and three rows give "(?,?), (?,?), (?,?)" after VALUES. Table and column names
    // go into the text as they are; only the values are bound.
    return QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
        .arg(m_table, m_columns.join(QStringLiteral(", ")),
             QStringList(rows, row).join(QStringLiteral(", ")));
}

void BulkInsert::add(const QVariantList& row)
{
    Q_ASSERT(row.size() == m_columns.size());
    m_values += row;
    if (m_values.size() == m_rowsPerStatement * m_columns.size()) {
        flush();
    }
}

void BulkInsert::flush()
{
    if (m_values.isEmpty()) {
        return;
    }
    const bool full = m_values.size() == m_rowsPerStatement * m_columns.size();
    QSqlQuery rest;
    if (!full) {
        rest = prepareQuery(m_db, statement(int(m_values.size() / m_columns.size())));
    }
    QSqlQuery& q = full ? m_full : rest;
    for (qsizetype i = 0; i < m_values.size(); ++i) {
        q.bindValue(int(i), m_values[i]);
    }
    // Emptied before the statement runs, so after a failure the batch is gone and a later flush()
    // does not send it again.
    m_values.clear();
    execQuery(q);
}

void BulkInsert::tuneSession(const QSqlDatabase& db)
{
    if (engineOf(db) != Engine::SQLite) {
        return;
    }
    QSqlQuery q(db);
    // A negative cache_size counts KiB, so this is 512 MiB.
    execText(q, QStringLiteral("PRAGMA cache_size = -524288"));
    execText(q, QStringLiteral("PRAGMA temp_store = MEMORY"));
}

} // namespace qmk
