#pragma once
// What a directory sync changes, worked out from the directory and the database as read, before
// anything is written: the sections to make, change, or empty and mark deleted; the sections the
// sync owns afterwards; the users to add and to move. No database here: DirSyncStore reads the
// state and writes the plan.
//
// The sync owns the sections it made (and, with DirSyncOwnSections, every section); it knows
// them by the directory's key (an OU's lasting key, else the folded path). A section the
// directory no longer has is emptied and marked deleted, its row kept; it comes back as the same
// section when the directory has it again. Sections made by hand are never changed, except that
// their full names follow a renamed parent of the sync's. Directory users go to their section,
// the others leave the sync's sections for no section. Names match as the database matches
// them: ASCII letters without regard to case.

#include "console/core/DirectoryEntries.h"
#include "shared/usage/DirSyncStatus.h"
#include "shared/usage/SectionRows.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace qmk::console {

// A section of the sync's, as tblDirSyncSection holds it.
struct OwnedSection {
    int sectionId = 0;
    QString key;
    QStringList path;
    bool missing = false; // the directory no longer has it; its row is marked deleted

    friend bool operator==(const OwnedSection&, const OwnedSection&) = default;
};

// A user as tblUserInfo holds it.
struct UserRow {
    int id = 0;
    QString name;
    QString realName;
    int sectionId = 0;
};

// What the database holds before the run.
struct SyncState {
    QList<SectionRow> sections;
    QList<OwnedSection> owned;
    QList<UserRow> users;
};

struct SyncOptions {
    bool ownAllSections = false;
    int maxMovePercent = 10;
};

struct SyncPlan {
    QList<SectionRow> newSections;     // inserted, parents first
    QList<SectionRow> changedSections; // updated: renamed, moved, restored or marked deleted
    QList<int> ownedRemoved;           // sections whose ownership row goes or is rewritten
    QList<OwnedSection> owned;         // ownership rows written
    QList<UserRow> newUsers;
    QList<UserRow> changedUsers; // their new section and display name
    SyncCounts counts;
    // The users in a live section before the run, and those of them the run takes out of it.
    int usersInSections = 0;
    int usersTakenOut = 0;
    QStringList changes; // one line per change
    QStringList warnings;

    bool empty() const;
    // Whether the run takes more users out of their sections than the share allows: more than
    // kAlwaysMovable users and more than percent of the users in sections.
    bool exceedsShare(int percent) const;
};

// However small the share, this many users may always be moved in one run.
inline constexpr int kAlwaysMovable = 5;

SyncPlan planSync(const DirectorySnapshot& directory, const SyncState& state,
                  const SyncOptions& options);

} // namespace qmk::console
