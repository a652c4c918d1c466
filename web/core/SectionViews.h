#pragma once
// The console's two section views at a level, for the administrators' pages, read without
// writing: the console rolls every user up to the level in the users' rows first
// (AssignTargetLevel), these take each section's target at the level from the section tree
// instead. The figures equal the console's (and qmkreport's).

#include "shared/usage/UsageViews.h"

#include <QSqlDatabase>

namespace qmk::web {

// Sections or PrinterSections (of the printer and its group) at level, in the view's columns
// and order. Throws DatabaseError.
qmk::ViewRows readSectionView(const QSqlDatabase& db, qmk::UsageView view,
                              const qmk::Period& period, int level, int printerId = 0);

} // namespace qmk::web
