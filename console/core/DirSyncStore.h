#pragma once
// The directory sync's side of the print database: reading what a plan is made from, and
// writing a plan with its run's row in one transaction.

#include "console/core/DirSyncPlan.h"

#include <QDateTime>
#include <QSqlDatabase>

namespace qmk::console {

// How a run ended, as tblDirSyncRun keeps it.
enum class RunOutcome { Done, Stopped, Failed };
QString outcomeName(RunOutcome outcome);

// One run for tblDirSyncRun.
struct RunRecord {
    QDateTime started, finished;
    QString source;
    RunOutcome outcome = RunOutcome::Done;
    SyncCounts counts;
    QString message;
};

// The sections, the sync's ownership and the users. Throws DatabaseError.
SyncState readSyncState(const QSqlDatabase& db);

// Writes the plan and the run's row in one transaction (a failure leaves the database as it
// was), then rolls the users up to the top level as the section tree dialog does. The caller
// holds the console lock. Throws DatabaseError.
void applySyncPlan(const QSqlDatabase& db, const SyncPlan& plan, const RunRecord& run);

// Adds the row of a run that wrote nothing (stopped or failed), in a transaction of its own.
// Throws DatabaseError.
void recordSyncRun(const QSqlDatabase& db, const RunRecord& run);

} // namespace qmk::console
