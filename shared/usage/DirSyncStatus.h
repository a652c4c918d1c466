#pragma once
// What the console, qmkreport and the web view show of the directory sync: its last run, and the
// users who print with no section (so that no one's printing falls out of the section tables
// unseen). Read only: the sync itself (console/core) writes the runs.

#include "shared/usage/Period.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>
#include <utility>

namespace qmk {

struct SyncCounts {
    int directoryUsers = 0;
    int newSections = 0, changedSections = 0, emptiedSections = 0;
    int newUsers = 0, movedUsers = 0, placedUsers = 0, removedUsers = 0, displayNames = 0;
};

// One row of tblDirSyncRun.
struct SyncRun {
    QDateTime started, finished;
    QString source;
    QString outcome; // "done", "stopped" (the share limit) or "failed"
    SyncCounts counts;
    QString message;
};

// The newest run; none before the first. Throws DatabaseError.
std::optional<SyncRun> lastSyncRun(const QSqlDatabase& db);

// The counts as a line: "40 users in the directory; 3 new sections, ...".
QString countsText(const SyncCounts& counts);
// A run as a line: its time, outcome, source, counts and message.
QString runText(const SyncRun& run);

// The same in Japanese, as the console's dialog and the web view show them: the outcome
// ("完了", ...), each count with its caption, and the counts as a line.
QString outcomeTextJa(const QString& outcome);
QList<std::pair<QString, int>> countItemsJa(const SyncCounts& counts);
QString countsTextJa(const SyncCounts& counts);

// A user with printing in a period and no live section (none, a deleted or an unknown one).
struct UnsectionedUser {
    QString name;
    QString realName;
    qint64 pages = 0;
    QString lastMonth; // yyyy-MM of the last month with printing in the period
};

// Those users of the whole months of the period, most recent printing first, then most pages.
// Throws DatabaseError.
QList<UnsectionedUser> unsectionedUsers(const QSqlDatabase& db, const Period& period);

} // namespace qmk
