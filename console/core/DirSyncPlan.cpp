#include "console/core/DirSyncPlan.h"

#include "shared/UserNames.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <algorithm>
#include <functional>

namespace qmk::console {

namespace {

using namespace Qt::StringLiterals;

// A path's names folded and joined by a character no name holds: a parent's key comes before
// its children's in sorted order.
QString pathKey(const QStringList& path)
{
    return foldedAscii(path.join(QChar(0x1f)));
}

QStringList cleanPath(const QStringList& path)
{
    QStringList out;
    for (const QString& name : path) {
        if (!name.trimmed().isEmpty()) {
            out << name.trimmed();
        }
    }
    return out;
}

QString shown(const QString& fullName)
{
    return fullName.isEmpty() ? u"(no section)"_s : fullName;
}

struct WantedSection {
    QStringList path;
    QString key;
};

class Planner {
public:
    Planner(const DirectorySnapshot& d, const SyncState& s, const SyncOptions& o)
        : m_dir(d), m_state(s), m_options(o)
    {}

    SyncPlan run()
    {
        m_plan.warnings = m_dir.warnings;
        readUsers();
        readSections();
        readState();
        claimSections();
        emptyGoneSections();
        followRenamedParents();
        placeUsers();
        return std::move(m_plan);
    }

private:
    void readUsers()
    {
        QList<DirectoryUser> users = m_dir.users;
        for (DirectoryUser& u : users) {
            u.path = cleanPath(u.path);
        }
        std::stable_sort(users.begin(), users.end(), [](const auto& a, const auto& b) {
            const QString ka = foldedAscii(a.name), kb = foldedAscii(b.name);
            return ka != kb ? ka < kb : pathKey(a.path) < pathKey(b.path);
        });
        for (const DirectoryUser& u : std::as_const(users)) {
            const QString key = foldedAscii(u.name);
            if (m_users.contains(key)) {
                m_plan.warnings << u"user %1 is in the directory more than once: only the first"
                                   " (%2) is used"_s.arg(u.name,
                                                         shown(m_users[key].path.join(u' ')));
                continue;
            }
            m_users.insert(key, u);
        }
        m_plan.counts.directoryUsers = int(m_users.size());
    }

    // Every section a user's path goes through, with the directory's key where it has one.
    void readSections()
    {
        QHash<QString, QString> keys;
        QSet<QString> ambiguous;
        for (const DirectorySection& s : m_dir.sections) {
            const QString k = pathKey(cleanPath(s.path));
            if (keys.contains(k) && keys[k] != s.key) {
                ambiguous.insert(k);
            }
            keys.insert(k, s.key);
        }
        for (const DirectoryUser& u : std::as_const(m_users)) {
            for (qsizetype n = 1; n <= u.path.size(); ++n) {
                const QStringList path = u.path.first(n);
                const QString k = pathKey(path);
                if (m_wanted.contains(k)) {
                    continue;
                }
                const QString key = keys.value(k);
                m_wanted.insert(k, {path, key.isEmpty() || ambiguous.contains(k) ? u"path:"_s + k
                                                                                 : u"id:"_s + key});
            }
        }
        for (const WantedSection& w : std::as_const(m_wanted)) {
            m_directoryKeys.insert(w.key);
        }
    }

    // The sections and the sync's ownership as they are; ownership that no longer holds goes:
    // its row is gone, or a row the sync had marked deleted was taken for a new section by hand.
    void readState()
    {
        int next = 0;
        for (const SectionRow& r : m_state.sections) {
            m_rows.insert(r.id, r);
            next = std::max(next, r.id);
            if (r.parent != kDeletedParent) {
                m_children[r.parent] << r.id;
            }
        }
        for (const OwnedSection& o : m_state.owned) {
            next = std::max(next, o.sectionId);
            const auto row = m_rows.constFind(o.sectionId);
            if (row == m_rows.cend() || (o.missing && row->parent != kDeletedParent)) {
                m_plan.ownedRemoved << o.sectionId;
                continue;
            }
            m_owned.insert(o.sectionId, o);
            m_ownedByKey.insert(o.key, o.sectionId);
        }
        m_nextSection = next + 1;
    }

    bool live(int id) const
    {
        const auto row = m_rows.constFind(id);
        return row != m_rows.cend() && row->parent != kDeletedParent;
    }

    // The section a wanted one becomes: the sync's own by key, else the sync's own of the same
    // path that the directory no longer names, else (owning every section) a section made by
    // hand of the same path, else a new one.
    int claim(const WantedSection& w, int parent, bool* adopted)
    {
        *adopted = false;
        if (const auto it = m_ownedByKey.constFind(w.key); it != m_ownedByKey.cend()) {
            return *it;
        }
        const QString k = pathKey(w.path);
        for (const OwnedSection& o : std::as_const(m_owned)) {
            if (!m_claimed.contains(o.sectionId) && !m_directoryKeys.contains(o.key) &&
                pathKey(o.path) == k) {
                return o.sectionId;
            }
        }
        if (m_options.ownAllSections) {
            for (int id : m_children.value(parent)) {
                if (!m_claimed.contains(id) && !m_owned.contains(id) &&
                    sameName(m_rows[id].name, w.path.last())) {
                    *adopted = true;
                    return id;
                }
            }
        }
        return 0;
    }

    void claimSections()
    {
        for (const WantedSection& w : std::as_const(m_wanted)) {
            const int parent = w.path.size() > 1
                                   ? m_claimedByPath.value(pathKey(w.path.first(w.path.size() - 1)))
                                   : 0;
            bool adopted = false;
            int id = claim(w, parent, &adopted);
            const bool made = id == 0;
            if (made) {
                id = m_nextSection++;
            }
            m_claimed.insert(id);
            m_claimedByPath.insert(pathKey(w.path), id);
            const SectionRow row{id, w.path.last(), parent, int(w.path.size()), w.path.join(u' ')};
            if (made) {
                m_plan.newSections << row;
                ++m_plan.counts.newSections;
                m_plan.changes << u"new section %1: %2"_s.arg(id).arg(row.fullName);
            } else if (!(m_rows[id] == row)) {
                const SectionRow& was = m_rows[id];
                m_plan.changedSections << row;
                ++m_plan.counts.changedSections;
                m_plan.changes << (was.parent == kDeletedParent
                                       ? u"restored section %1: %2"_s.arg(id).arg(row.fullName)
                                       : u"changed section %1: %2 -> %3"_s.arg(id).arg(
                                             was.fullName, row.fullName));
            }
            if (adopted) {
                m_plan.changes << u"adopted section %1: %2"_s.arg(id).arg(row.fullName);
            }
            m_final.insert(id, row);
            own({id, w.key, w.path, false});
        }
    }

    void own(const OwnedSection& o)
    {
        const auto it = m_owned.constFind(o.sectionId);
        if (it != m_owned.cend() && *it == o) {
            return;
        }
        if (it != m_owned.cend()) {
            m_plan.ownedRemoved << o.sectionId;
        }
        m_plan.owned << o;
    }

    // Whether a section no longer wanted can be marked deleted: every live section below it
    // goes too (a section made by hand below it keeps it).
    bool canMark(int id, const QSet<int>& gone) const
    {
        for (int child : m_children.value(id)) {
            if (!gone.contains(child) || !canMark(child, gone)) {
                return false;
            }
        }
        return true;
    }

    void emptyGoneSections()
    {
        QSet<int> gone;
        for (const OwnedSection& o : std::as_const(m_owned)) {
            if (!m_claimed.contains(o.sectionId)) {
                m_leaving.insert(o.sectionId);
                if (live(o.sectionId)) {
                    gone.insert(o.sectionId);
                }
            }
        }
        if (m_options.ownAllSections) {
            for (const SectionRow& r : std::as_const(m_state.sections)) {
                if (r.parent != kDeletedParent && !m_claimed.contains(r.id)) {
                    gone.insert(r.id);
                    m_leaving.insert(r.id);
                }
            }
        }
        QList<int> ordered(gone.cbegin(), gone.cend());
        std::sort(ordered.begin(), ordered.end());
        for (int id : std::as_const(ordered)) {
            const SectionRow& was = m_rows[id];
            if (!canMark(id, gone)) {
                m_plan.warnings << u"section %1 (%2) is no longer in the directory but has sections"
                                   " made by hand below it: emptied, not marked deleted"_s.arg(id)
                                       .arg(was.fullName);
                continue;
            }
            const SectionRow mark{id, deletedSectionName(), kDeletedParent, kDeletedParent,
                                  deletedSectionName()};
            m_plan.changedSections << mark;
            m_final.insert(id, mark);
            ++m_plan.counts.emptiedSections;
            m_plan.changes << u"emptied section %1: %2 (marked deleted)"_s.arg(id).arg(
                was.fullName);
            if (const auto o = m_owned.constFind(id); o != m_owned.cend()) {
                own({id, o->key, o->path, true});
            }
        }
    }

    // The full name and level of every other live section from the tree as the run leaves it:
    // a section made by hand below a renamed section of the sync's follows it.
    void followRenamedParents()
    {
        for (const SectionRow& r : std::as_const(m_state.sections)) {
            if (r.parent == kDeletedParent || m_final.contains(r.id)) {
                continue;
            }
            QStringList names{r.name};
            int level = 1;
            bool below = false; // below a section the run writes
            QSet<int> seen{r.id};
            for (int p = r.parent; p != 0 && !seen.contains(p); ++level) {
                seen.insert(p);
                below = below || m_final.contains(p);
                const SectionRow parent = m_final.contains(p) ? m_final[p] : m_rows.value(p);
                if (parent.id == 0 || parent.parent == kDeletedParent) {
                    break;
                }
                names.prepend(parent.name);
                p = parent.parent;
            }
            if (below && (names.join(u' ') != r.fullName || level != r.level)) {
                SectionRow row = r;
                row.fullName = names.join(u' ');
                row.level = level;
                m_plan.changedSections << row;
                ++m_plan.counts.changedSections;
                m_plan.changes << u"changed section %1 (made by hand): %2 -> %3"_s.arg(r.id).arg(
                    r.fullName, row.fullName);
            }
        }
    }

    QString fullNameOf(int id) const
    {
        if (id == 0) {
            return {};
        }
        return m_final.contains(id) ? m_final[id].fullName : m_rows.value(id).fullName;
    }

    void move(const UserRow& was, UserRow now, bool inDirectory)
    {
        const bool fromLive = was.sectionId != 0 && live(was.sectionId);
        if (was.sectionId != now.sectionId) {
            if (fromLive) {
                ++m_plan.usersTakenOut;
            }
            if (!inDirectory) {
                ++m_plan.counts.removedUsers;
            } else if (fromLive) {
                ++m_plan.counts.movedUsers;
            } else {
                ++m_plan.counts.placedUsers;
            }
            m_plan.changes << u"%1 user %2: %3 -> %4"_s.arg(
                !inDirectory ? u"removed"_s
                : fromLive   ? u"moved"_s
                             : u"placed"_s,
                was.name, shown(fromLive ? fullNameOf(was.sectionId) : QString()),
                shown(fullNameOf(now.sectionId)));
        }
        if (was.realName != now.realName) {
            ++m_plan.counts.displayNames;
            m_plan.changes << u"display name of %1: %2 -> %3"_s.arg(was.name, was.realName,
                                                                    now.realName);
        }
        if (was.sectionId != now.sectionId || was.realName != now.realName) {
            m_plan.changedUsers << now;
        }
    }

    void placeUsers()
    {
        QHash<QString, QList<const UserRow*>> existing;
        int next = 0;
        for (const UserRow& u : m_state.users) {
            existing[foldedAscii(u.name)] << &u;
            next = std::max(next, u.id);
            if (u.sectionId != 0 && live(u.sectionId)) {
                ++m_plan.usersInSections;
            }
        }
        for (auto it = m_users.cbegin(); it != m_users.cend(); ++it) {
            const DirectoryUser& d = *it;
            const int target = d.path.isEmpty() ? 0 : m_claimedByPath.value(pathKey(d.path));
            const auto rows = existing.take(it.key());
            if (rows.isEmpty()) {
                const UserRow row{++next, d.name, d.displayName.isEmpty() ? d.name : d.displayName,
                                  target};
                m_plan.newUsers << row;
                ++m_plan.counts.newUsers;
                m_plan.changes << u"new user %1: %2"_s.arg(d.name, shown(fullNameOf(target)));
                continue;
            }
            for (const UserRow* was : rows) {
                UserRow now = *was;
                now.sectionId = target;
                if (!d.displayName.isEmpty()) {
                    now.realName = d.displayName;
                }
                move(*was, now, true);
            }
        }
        // The users the directory does not have leave the sync's sections.
        QList<const UserRow*> others;
        for (const auto& rows : std::as_const(existing)) {
            others << rows;
        }
        std::sort(others.begin(), others.end(), [](auto* a, auto* b) { return a->id < b->id; });
        for (const UserRow* was : std::as_const(others)) {
            if (was->sectionId != 0 &&
                (m_options.ownAllSections || m_owned.contains(was->sectionId) ||
                 m_claimed.contains(was->sectionId) || m_leaving.contains(was->sectionId))) {
                UserRow now = *was;
                now.sectionId = 0;
                move(*was, now, false);
            }
        }
    }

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

} // namespace

bool SyncPlan::empty() const
{
    return newSections.isEmpty() && changedSections.isEmpty() && ownedRemoved.isEmpty() &&
           owned.isEmpty() && newUsers.isEmpty() && changedUsers.isEmpty();
}

bool SyncPlan::exceedsShare(int percent) const
{
    return usersTakenOut > kAlwaysMovable &&
           qint64(usersTakenOut) * 100 > qint64(percent) * usersInSections;
}

SyncPlan planSync(const DirectorySnapshot& directory, const SyncState& state,
                  const SyncOptions& options)
{
    return Planner(directory, state, options).run();
}

} // namespace qmk::console
