#include "console/core/DirSyncPlanner.h"

#include "shared/UserNames.h"

#include <algorithm>

namespace qmk::console {

namespace syncplan {

using namespace Qt::StringLiterals;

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

SyncPlan Planner::run()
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

void Planner::readUsers()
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
                               " (%2) is used"_s.arg(u.name, shown(m_users[key].path.join(u' ')));
            continue;
        }
        m_users.insert(key, u);
    }
    m_plan.counts.directoryUsers = int(m_users.size());
}

void Planner::readSections()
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

void Planner::readState()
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

bool Planner::live(int id) const
{
    const auto row = m_rows.constFind(id);
    return row != m_rows.cend() && row->parent != kDeletedParent;
}

int Planner::claim(const WantedSection& w, int parent, bool* adopted)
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

void Planner::claimSections()
{
    for (const WantedSection& w : std::as_const(m_wanted)) {
        const int parent =
            w.path.size() > 1 ? m_claimedByPath.value(pathKey(w.path.first(w.path.size() - 1))) : 0;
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
                                   : u"changed section %1: %2 -> %3"_s.arg(id).arg(was.fullName,
                                                                                   row.fullName));
        }
        if (adopted) {
            m_plan.changes << u"adopted section %1: %2"_s.arg(id).arg(row.fullName);
        }
        m_final.insert(id, row);
        own({id, w.key, w.path, false});
    }
}

void Planner::own(const OwnedSection& o)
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

} // namespace syncplan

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
    return syncplan::Planner(directory, state, options).run();
}

} // namespace qmk::console
