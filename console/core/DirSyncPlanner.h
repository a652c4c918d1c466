// The directory sync's planner: the sections and members a directory's snapshot asks for,
// worked out in steps (DirSyncPlan.cpp reads and claims, DirSyncPlanMoves.cpp empties and
// moves).
#pragma once

#include "console/core/DirSyncPlan.h"

#include <QHash>
#include <QMap>
#include <QSet>

namespace qmk::console::syncplan {

// A path's names folded and joined by a character no name holds: a parent's key comes before
// its children's in sorted order.
QString pathKey(const QStringList& path);
QStringList cleanPath(const QStringList& path);
QString shown(const QString& fullName);

struct WantedSection {
    QStringList path;
    QString key;
};

class Planner {
public:
    Planner(const DirectorySnapshot& d, const SyncState& s, const SyncOptions& o)
        : m_dir(d), m_state(s), m_options(o)
    {}

    SyncPlan run();

private:
    void readUsers();

    // Every section a user's path goes through, with the directory's key where it has one.
    void readSections();

    // The sections and the sync's ownership as they are; ownership that no longer holds goes:
    // its row is gone, or a row the sync had marked deleted was taken for a new section by hand.
    void readState();

    bool live(int id) const;

    // The section a wanted one becomes: the sync's own by key, else the sync's own of the same
    // path that the directory no longer names, else (owning every section) a section made by
    // hand of the same path, else a new one.
    int claim(const WantedSection& w, int parent, bool* adopted);

    void claimSections();

    void own(const OwnedSection& o);

    // Whether a section no longer wanted can be marked deleted: every live section below it
    // goes too (a section made by hand below it keeps it).
    bool canMark(int id, const QSet<int>& gone) const;

    void emptyGoneSections();

    // The full name and level of every other live section from the tree as the run leaves it:
    // a section made by hand below a renamed section of the sync's follows it.
    void followRenamedParents();

    QString fullNameOf(int id) const;

    void move(const UserRow& was, UserRow now, bool inDirectory);

    void placeUsers();

    const DirectorySnapshot& m_dir;
    const SyncState& m_state;
    const SyncOptions& m_options;
    SyncPlan m_plan;
    QMap<QString, DirectoryUser> m_users;  // by folded name
    QMap<QString, WantedSection> m_wanted; // by path key: parents first
    QSet<QString> m_directoryKeys;
    QHash<int, SectionRow> m_rows;
    QHash<int, QList<int>> m_children; // live sections by parent
    QHash<int, OwnedSection> m_owned;
    QHash<QString, int> m_ownedByKey;
    int m_nextSection = 1;
    QSet<int> m_claimed;
    QHash<QString, int> m_claimedByPath;
    QHash<int, SectionRow> m_final; // the rows the run writes
    QSet<int> m_leaving;            // sections of the sync's that the directory no longer has
};

} // namespace qmk::console::syncplan
