#pragma once
// Totals in parts, so that writers never wait on one another's totals rows. Every totals table
// (the month totals, the totals per key, the section month pages) gets a column Part: a writer
// adds what it stores to rows of its own part, and a key's figures are the sum over its parts.
// On PostgreSQL the part is the session's setting qmk.part (0 when unset: the console, the tools,
// a hand-written statement) and belongs to the key; a collection server's writer takes a part no
// other session holds (IngestStatements::claimPart). On SQLite, where one writer writes at a
// time, every row is in part 0. The step also keeps the totals exact when a print data row is
// changed by hand (UPDATE): its old values are taken out and its new ones added.

#include <QStringList>

namespace qmk {

enum class Engine;

// The upgrade step's statements, in the engine's own words.
QStringList totalsPartsStatements(Engine engine);

// The print data's insert triggers on the totals (month totals, totals per key). On SQLite they
// run for each row (a bulk insert drops them within its transaction, SuspendedTriggers, and adds
// the totals itself); on PostgreSQL once for each statement, on the rows it added, grouped.
const QStringList& totalsInsertTriggers();
// What the SQLite triggers do row by row, for many rows at once: adds the print data rows for
// which where holds (a condition on tblPrintingData AS s; its values bound by the caller) to
// every totals table, in the session's part, grouped.
QStringList addRecordsToTotals(const QString& where, Engine engine);

} // namespace qmk
