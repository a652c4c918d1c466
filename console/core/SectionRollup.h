#pragma once
// Rolls every user up to a section level: TargetLevelID becomes the section at that level that
// contains the user's section (the section itself when it lies at that level), TargetLevelName
// its full path name; 0 and "No Section" when the user has no section, a deleted or unknown one,
// or one above the level.

#include <QHash>
#include <QSqlDatabase>
#include <QString>

namespace qmk::console {

// A section's target at a level: the section at that level that contains it, with its full path
// name; id 0 and "No Section" when there is none.
struct SectionTarget {
    int id = 0;
    QString name;
};

// "No Section": the target name of a user without a target.
QString noSectionName();

// The target at level of every live section, from the section tree, reading only. A section that
// is not in the map (deleted, unknown, 0) has no target.
QHash<int, SectionTarget> sectionTargets(const QSqlDatabase& db, int level);

// Reads the section tree once and rewrites every user row in one transaction: a failure leaves
// every user as it was. The caller holds the console lock. Throws DatabaseError.
void AssignTargetLevel(const QSqlDatabase& db, int level);

} // namespace qmk::console
