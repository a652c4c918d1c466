#pragma once
// Rolls every user up to a section level: TargetLevelID becomes the section at that level that
// contains the user's section (the section itself when it lies at that level), TargetLevelName
// its full path name; 0 and "No Section" when the user has no section, a deleted or unknown one,
// or one above the level.

#include <QSqlDatabase>

namespace qmk::console {

// Reads the section tree once and rewrites every user row in one transaction: a failure leaves
// every user as it was. The caller holds the console lock. Throws DatabaseError.
void AssignTargetLevel(const QSqlDatabase& db, int level);

} // namespace qmk::console
