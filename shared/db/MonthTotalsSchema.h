#pragma once
// Month totals of the print data, kept exact by triggers as rows arrive and leave: per user, per
// printer, per computer and per printer and user. A month is the first seven characters of
// dbDateTime ("yyyy-MM"). A totals row exists only while at least one print data row counts in it.

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

namespace qmk {

enum class Engine;

// The upgrade step's statements: the totals tables and their triggers, filled from the print data
// already in the file, in the engine's own words.
const QStringList& monthTotalsStatements(Engine engine);
// The four totals tables' names.
const QStringList& monthTotalsTables();
// The trigger that subtracts a deleted print data row from the totals.
inline constexpr char kMonthTotalsDeleteTrigger[] = "trgPrintingDataTotalsDelete";

// Totals per key over every month (tblTotalUser, tblTotalPrinter, tblTotalComputer,
// tblTotalUserPrinter: the month tables' keys without the month), kept exact by triggers of their
// own: a period covering most of the data is answered as these less the months outside it.
const QStringList& keyTotalsStatements(Engine engine);
// (key totals table, the month totals table of the same keys), in the order of the month tables.
const QList<std::pair<QString, QString>>& keyTotalsTables();
// The statements that take the month totals before :month ("yyyy-MM") out of the key totals, for
// a deletion of those months with the delete triggers dropped.
const QStringList& keyTotalsLessMonthsBefore();
inline constexpr char kKeyTotalsDeleteTrigger[] = "trgPrintingDataKeyTotalsDelete";

// Every totals table the print data's triggers keep (month totals, then totals per key) with its
// key columns, Month included where it is one.
const QList<std::pair<QString, QStringList>>& totalsTablesWithKeys();
// The print data expression of a totals key column for the row NEW, OLD or a table alias.
QString totalsKeyValue(const QString& key, const QString& row);

// The statements that make a row trigger name on the engine: on event (such as "AFTER INSERT ON
// tblX"), when the condition when holds (none when empty), running the statements of body, each
// ended by ";". On PostgreSQL this is a plpgsql function of the same name and the trigger that
// runs it.
QStringList rowTrigger(Engine engine, const QString& name, const QString& event,
                       const QString& when, const QStringList& body);
// What names a column of the stored row of table in the update of an upsert: PostgreSQL wants
// the table's name before it, SQLite takes the bare column.
QString storedColumnPrefix(const QString& table, Engine engine);

} // namespace qmk
