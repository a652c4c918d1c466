#pragma once
// One directory sync: the directory is read first, with no lock held; then, inside the console
// lock the caller holds, the database is read, the plan made and, unless it is a dry run or the
// plan moves more users than the share allows, written in one short transaction with the run's
// row. The command qmkdirsync and the console's "ディレクトリ同期" both run it.

#include "console/core/DirSyncPlan.h"
#include "console/core/DirSyncStore.h"
#include "console/core/DirectoryConfig.h"

#include <QDateTime>
#include <QSqlDatabase>

namespace qmk::console {

// The directory the settings name, whole. Throws DirectoryError.
DirectorySnapshot readDirectory(const DirectoryConfig& config);

struct SyncRequest {
    bool dryRun = false; // plan and tell, write nothing
    bool force = false;  // write even past the share limit
};

struct SyncResult {
    RunOutcome outcome = RunOutcome::Done; // Stopped: past the share limit, nothing written
    bool dryRun = false;
    SyncPlan plan;
};

// Plans against the database and writes unless asked not to; a run stopped by the share limit
// is recorded (a dry run records nothing). The caller holds the console lock. Throws
// DatabaseError.
SyncResult syncDatabase(const QSqlDatabase& db, const DirectorySnapshot& directory,
                        const DirectoryConfig& config, const SyncRequest& request,
                        const QDateTime& started);

// Records a run whose directory could not be read. The caller holds the console lock. Throws
// DatabaseError.
void recordFailedSync(const QSqlDatabase& db, const QString& source, const QDateTime& started,
                      const QString& message);

// What the run did or would do, as one line.
QString resultText(const SyncResult& result, const DirectoryConfig& config);

// How messages name the configured source.
QString sourceName(const DirectoryConfig& config);

} // namespace qmk::console
