#pragma once
// The pieces of statement text that differ between the engines, for the modules that write their
// own statements (the console's views and maintenance, the tools). A module asks the dialect of
// its connection for each piece and never names an engine itself.

#include "shared/db/DatabaseTarget.h"

#include <QSqlDatabase>
#include <QString>

namespace qmk {

class SqlDialect {
public:
    static const SqlDialect& of(Engine engine);
    static const SqlDialect& of(const QSqlDatabase& db);

    // After a table (and its alias) in FROM: walk the named index. SQLite's planner takes the
    // hint; PostgreSQL's chooses by its statistics, so there it is empty.
    QString indexedBy(const QString& index) const;
    // expr compared and grouped without regard to letter case, for use in the select list and
    // in GROUP BY alike (SQLite: COLLATE NOCASE; PostgreSQL: as citext).
    QString caseless(const QString& expr) const;
    // SUM(expr) of integers as an integer (PostgreSQL sums bigints as numeric).
    QString sum(const QString& expr) const;
    // The saving rate in percent to one decimal, (pages - sheets) / pages * 100, as a floating
    // point value; NULL where pages is 0.
    QString savingRate(const QString& pages, const QString& sheets) const;
    // a and b differ, NULL counting as a value of its own (SQLite: IS NOT; PostgreSQL: IS
    // DISTINCT FROM).
    QString differs(const QString& a, const QString& b) const;

private:
    explicit SqlDialect(Engine engine) : m_engine(engine) {}
    Engine m_engine;
};

} // namespace qmk
