#include "shared/usage/SectionTargets.h"

#include "shared/db/Sql.h"

#include <QSqlQuery>

namespace qmk {

QString noSectionName()
{
    return QStringLiteral("No Section");
}

SectionTargets::SectionTargets(const QSqlDatabase& db, int level) : m_level(level)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    execText(q, QStringLiteral("SELECT SectionID, SectionName, ParentSectionID, SectionLevel"
                               " FROM tblSectionInfo WHERE ParentSectionID <> -1"));
    while (q.next()) {
        m_tree.insert(q.value(0).toInt(),
                      {q.value(1).toString(), q.value(2).toInt(), q.value(3).toInt()});
    }
}

SectionTarget SectionTargets::of(int sectionId) const
{
    // Walks from the section up to the top: the section at the level becomes the target, and the
    // names of its ancestors are put before its own name. Deleted sections are not in the tree,
    // so a deleted section gets no target.
    SectionTarget t;
    int sid = sectionId;
    // A cycle in a damaged tree ends after as many steps as there are sections.
    for (qsizetype steps = 0; sid != 0 && steps <= m_tree.size(); ++steps) {
        const auto it = m_tree.constFind(sid);
        if (it == m_tree.cend()) {
            break;
        }
        if (it->level == m_level) {
            t = {sid, it->name};
        } else if (it->level > m_level) {
            t.name.clear();
        } else if (!t.name.isEmpty()) {
            t.name = it->name + u' ' + t.name;
        }
        sid = it->parent;
    }
    if (t.name.isEmpty()) {
        t.name = noSectionName();
    }
    return t;
}

QHash<int, SectionTarget> SectionTargets::all() const
{
    QHash<int, SectionTarget> out;
    for (auto it = m_tree.cbegin(); it != m_tree.cend(); ++it) {
        out.insert(it.key(), of(it.key()));
    }
    return out;
}

QHash<int, SectionTarget> sectionTargets(const QSqlDatabase& db, int level)
{
    return SectionTargets(db, level).all();
}

} // namespace qmk
