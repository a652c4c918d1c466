// The planner's later steps: sections the directory no longer has emptied, the names below
// renamed sections followed, the members moved.
#include "console/core/DirSyncPlanner.h"

#include "shared/UserNames.h"

#include <functional>

namespace qmk::console::syncplan {

using namespace Qt::StringLiterals;

bool Planner::canMark(int id, const QSet<int>& gone) const
{
    for (int child : m_children.value(id)) {
        if (!gone.contains(child) || !canMark(child, gone)) {
            return false;
        }
    }
    return true;
}

void Planner::emptyGoneSections()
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
        m_plan.changes << u"emptied section %1: %2 (marked deleted)"_s.arg(id).arg(was.fullName);
        if (const auto o = m_owned.constFind(id); o != m_owned.cend()) {
            own({id, o->key, o->path, true});
        }
    }
}

void Planner::followRenamedParents()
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

QString Planner::fullNameOf(int id) const
{
    if (id == 0) {
        return {};
    }
    return m_final.contains(id) ? m_final[id].fullName : m_rows.value(id).fullName;
}

void Planner::move(const UserRow& was, UserRow now, bool inDirectory)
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

void Planner::placeUsers()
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

} // namespace qmk::console::syncplan
