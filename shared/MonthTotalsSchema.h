#pragma once
// Month totals of the print data, kept exact by triggers as rows arrive and leave: per user, per
// printer, per computer and per printer and user. A month is the first seven characters of
// dbDateTime ("yyyy-MM"). A totals row exists only while at least one print data row counts in it.

#include <QSqlDatabase>
#include <QStringList>

namespace qmk {

// The schema version that brings the month totals: the file's PRAGMA user_version.
inline constexpr int kMonthTotalsVersion = 1;

// The statements that add the totals tables and their triggers to a print database and fill
// them from the print data already there. Run in one transaction.
const QStringList& monthTotalsStatements();

// Applies the statements in one transaction and sets user_version when the file has a lower
// version; every PrintDatabase does so when it opens a file. Throws DatabaseError (nothing is
// changed then).
void upgradeToMonthTotals(const QSqlDatabase& db);

} // namespace qmk
