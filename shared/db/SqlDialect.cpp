#include "shared/db/SqlDialect.h"

namespace qmk {

const SqlDialect& SqlDialect::of(Engine engine)
{
    static const SqlDialect sqlite(Engine::SQLite);
    static const SqlDialect postgresql(Engine::PostgreSQL);
    return engine == Engine::SQLite ? sqlite : postgresql;
}

const SqlDialect& SqlDialect::of(const QSqlDatabase& db)
{
    return of(engineOf(db));
}

QString SqlDialect::indexedBy(const QString& index) const
{
    return m_engine == Engine::SQLite ? QStringLiteral(" INDEXED BY ") + index : QString();
}

QString SqlDialect::caseless(const QString& expr) const
{
    return m_engine == Engine::SQLite ? expr + QStringLiteral(" COLLATE NOCASE")
                                      : QStringLiteral("CAST(%1 AS CITEXT)").arg(expr);
}

QString SqlDialect::sum(const QString& expr) const
{
    return m_engine == Engine::SQLite ? QStringLiteral("SUM(%1)").arg(expr)
                                      : QStringLiteral("CAST(SUM(%1) AS BIGINT)").arg(expr);
}

QString SqlDialect::savingRate(const QString& pages, const QString& sheets) const
{
    // SQLite divides by zero to NULL and rounds a double; PostgreSQL rounds only numerics and
    // fails on a zero divisor.
    if (m_engine == Engine::SQLite) {
        // The cast makes the division a floating point one; integers would give 0 here. For 200
        // pages and 150 sheets: 50.0 / 200 * 100 = 25.0.
        return QStringLiteral("ROUND(CAST(%1 - %2 AS REAL) / %1 * 100, 1)").arg(pages, sheets);
    }
    // NULLIF turns 0 pages into NULL, and the whole expression becomes NULL with it.
    return QStringLiteral("CAST(ROUND(CAST(CAST(%1 - %2 AS DOUBLE PRECISION) / NULLIF(%1, 0) * 100"
                          " AS NUMERIC), 1) AS DOUBLE PRECISION)")
        .arg(pages, sheets);
}

QString SqlDialect::differs(const QString& a, const QString& b) const
{
    return QStringLiteral("%1 %2 %3")
        .arg(a,
             m_engine == Engine::SQLite ? QStringLiteral("IS NOT")
                                        : QStringLiteral("IS DISTINCT FROM"),
             b);
}

} // namespace qmk
