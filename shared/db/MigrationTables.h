#pragma once
// The tables qmkmigrate copies and the statements it copies them with: the staging tables of an
// appended copy and how their keys are mapped onto the target's, and the sums both sides are
// compared by.

#include <QList>
#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <initializer_list>
#include <utility>

namespace qmk {

enum class Engine;

namespace migration {

// One of the four tables a print database holds, as the copy moves it.
struct CopiedTable {
    QString table;
    QString step;        // how progress names it
    QStringList columns; // the key first
    QStringList integers;
    QString staging;    // the temporary table an appended copy goes through
    QString nameColumn; // what rows of the two sides are matched by when appending
};

// Sections, users, printers, records.
const QList<CopiedTable>& baseTables();
// The same as a target made from the schema file holds them, before its upgrade steps: the
// records without the columns a record of the second version fills (see PaperTotalsSchema.h).
const QList<CopiedTable>& baseSchemaTables();
// Those columns of the records, with the row number: a fresh copy stages them (in the table
// kExtension) and fills them in once the upgrade steps have added them (fillExtension).
const CopiedTable& extensionTable();
inline constexpr char kExtension[] = "tmpMigrateExtension";
// The tables of the upgrade steps that hold data of their own (not totals, which the steps and
// triggers keep): the directory sync's, the price list and budgets, the mail. A copy into an empty
// database takes them as they are, after the steps have made them; an appended copy leaves the
// target's as they are.
const QList<CopiedTable>& sideTables();
QString extensionStaging(Engine engine);
QString fillExtension();
// The staging tables' definitions: names compare as the print database's do.
QStringList stagingTables(Engine engine);
// The key map of a staging table: the key a source row gets in the target (New: a row of its
// own).
QString keyMap(const CopiedTable& t);
// Matches the staged rows of t with the target's and gives the others new keys (into an empty
// target, keep: their own): on PostgreSQL users and printers from their sequences, which other
// writers take theirs from too, sections above the largest (only the console adds them).
QStringList mapKeys(const CopiedTable& t, Engine engine, bool keep);
// Adds the staged rows that got keys of their own, with their references mapped.
QString addNewRows(const CopiedTable& t);
// Adds the staged records that the target does not hold yet, their users and printers mapped;
// keep: with their own row numbers. On PostgreSQL the row numbers added go into kAddedRecords.
QString addRecords(Engine engine, bool keep);
inline constexpr char kAddedRecords[] = "tmpMigrateAdded";
// The records addRecords added, as a condition on tblPrintingData AS s: on SQLite, whose one
// writer is the copy while it merges, those past the last row before it (bound as :rowid).
QString addedRecords(Engine engine);
// The next key of each PostgreSQL sequence past the largest key of its column (back, too: for a
// database no one else writes to).
const QStringList& moveSequences();
// The user and printer key sequences past the largest keys, never back, for a database that
// collection servers add to at the same time (as they move them themselves). The row numbers'
// sequence is left alone: moved while others insert, it could hand a number out twice.
const QStringList& advanceKeySequences();
// Drops the indexes of table that no constraint needs and returns the statements that make them
// again: a table filled from empty is indexed faster afterwards than row by row.
QStringList dropIndexes(const QSqlDatabase& db, const QString& table);

// Jobs and the three sums of a month (or of every month).
struct Sums {
    qint64 jobs = 0, pages = 0, sides = 0, sheets = 0;
    bool operator==(const Sums&) const = default;
    Sums operator+(const Sums& o) const
    {
        return {jobs + o.jobs, pages + o.pages, sides + o.sides, sheets + o.sheets};
    }
    Sums operator-(const Sums& o) const
    {
        return {jobs - o.jobs, pages - o.pages, sides - o.sides, sheets - o.sheets};
    }
};
using MonthSums = QMap<QString, Sums>;

// Month, jobs and the three sums of records of table (with where), grouped by month.
QString recordMonths(const QString& table, const QString& where = {});
// The rows of sql (a key, then the four sums) by key.
MonthSums readSums(const QSqlDatabase& db, const QString& sql,
                   std::initializer_list<std::pair<QString, QVariant>> values = {});
Sums sumOf(const MonthSums& months);
// a less b, month by month (a month in either).
MonthSums difference(const MonthSums& a, const MonthSums& b);
QString describe(const Sums& s);
bool allZero(const QList<qint64>& rowCounts);
qint64 rowCount(const QSqlDatabase& db, const QString& table);

} // namespace migration
} // namespace qmk
