#pragma once
// The six usage views of the console: the print data of a period, per job and summed per user,
// printer name, computer, section and section of one printer. Every view's columns, in the grid's
// order (hidden ones included; the names are the query's field names):
//
//   Jobs            UserName, PrinterName, ComputerName, dp (pages), SidesOfPaper, sp (sheets),
//                   rate, dbDateTime ("yyyy-MM-ddTHH:mm:ss.zzz"), then ColorPages, MediaSize;
//                   newest first; only records whose user and printer rows exist
//   Users           UserName, sum1 (pages), sum2 (sides), sum3 (sheets), rate, then cp, ct; one
//                   row per UserID, an empty (NULL) name for a UserID without a user row
//   Printers        CommonPrinterName, sum1, sum2, sum3, rate, cp, ct; printers of one common
//                   name summed
//   Computers       ComputerName, sum1, sum2, sum3, rate, cp, ct
//   Sections        nma (TargetLevelName), dpa (pages), spa (sheets), rta (rate), then sides,
//                   cp, ct
//   PrinterSections nma, dpa, spa, rta, sides, cp, ct; the chosen printer and its group members
//
// The columns the console's grids have always had come first; what came later follows them
// (ViewTotals.h says where each sits). A job's ColorPages and MediaSize are NULL where the record
// does not tell them (every record of the agent's counter sources, every record stored before
// they existed); cp is the colour pages of the records that tell their colour, NULL when none of
// the row's records does, and ct the pages of those records (0 then), so that cp of ct is the
// share printed in colour.
// rate = ROUND((pages - sheets) / pages * 100, 1), NULL when the pages are 0. The two section
// views group by the users' target section: run AssignTargetLevel first. The summing views read
// the month totals for the whole months of the period (or, when fewer months of data lie outside
// it, the totals per key less the months outside) and the print data only for the parts of
// months at its ends.

#include "shared/usage/Period.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <utility>

namespace qmk {

enum class UsageView { Jobs, Users, Printers, Computers, Sections, PrinterSections };

// A view's rows, each its values in the grid's column order, hidden ones included.
using ViewRows = QList<QVariantList>;

// Every row of a summing view (all but Jobs, which is read by pages: JobList.h) for the period
// (and the printer for PrinterSections), read to the end so that no statement stays open.
// Throws DatabaseError.
ViewRows readUsageView(const QSqlDatabase& db, UsageView view, const Period& period,
                       int printerId = 0);

// A summing view's statement as an executed query, positioned before its first row. Throws
// DatabaseError (also for Jobs).
QSqlQuery openUsageView(const QSqlDatabase& db, UsageView view, const Period& period,
                        int printerId = 0);

// Every row of an executed view statement, read to the end. Throws DatabaseError.
ViewRows readViewRows(QSqlQuery& q);

struct SectionTarget;

// A section view (Sections or PrinterSections) at a level without the roll-up: the statement
// names each user's section by targets (sectionTargets of the level) instead of the target
// columns AssignTargetLevel writes, so nothing is written; the rows equal the view's after
// AssignTargetLevel at that level. Throws DatabaseError.
QSqlQuery openSectionView(const QSqlDatabase& db, UsageView view, const Period& period,
                          const QHash<int, SectionTarget>& targets, int printerId = 0);

// The printer list of "プリンタ別部署別データ": (PrinterID, shown name) in list order: the group
// heads and the printers in no group. Throws DatabaseError.
QList<std::pair<int, QString>> printerChoices(const QSqlDatabase& db);
// The same printers by the name "プリンタ別データ" lists them under: (PrinterID, its common name,
// the group's name for a head). Throws DatabaseError.
QList<std::pair<int, QString>> printerGroupNames(const QSqlDatabase& db);

} // namespace qmk
