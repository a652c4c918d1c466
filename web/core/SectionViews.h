#pragma once
// The console's two section views at a level and its section fiscal-year table, for the
// administrators' pages, read without writing: the console rolls every user up to the level in
// the users' rows first (AssignTargetLevel), these take each section's target at the level from
// the section tree instead. The figures equal the console's (and qmkreport's).

#include "console/core/FiscalTable.h"
#include "console/core/UsageViews.h"

#include <QSqlDatabase>

namespace qmk::web {

// Sections or PrinterSections (of the printer and its group) at level, in the view's columns
// and order. Throws DatabaseError.
console::ViewRows readSectionView(const QSqlDatabase& db, console::UsageView view,
                                  const console::Period& period, int level, int printerId = 0);

// The fiscal table of a section (every section below it included): the month totals of the
// sections whose target at the section's level is that section, summed here. Throws
// DatabaseError.
console::FiscalTable readSectionFiscalTable(const QSqlDatabase& db, int sectionId, int year,
                                            int startMonth);

} // namespace qmk::web
