#pragma once
// The section a section rolls up to at a level: the section at that level that contains it (the
// section itself when it lies at that level) and its full path name; 0 and "No Section" when
// there is none (no section, a deleted or unknown one, or one above the level).

#include <QHash>
#include <QSqlDatabase>
#include <QString>

namespace qmk {

struct SectionTarget {
    int id = 0;
    QString name;
};

// "No Section": the target name of a user without a target.
QString noSectionName();

class SectionTargets {
public:
    // Reads the section tree (deleted sections left out) once. Throws DatabaseError.
    SectionTargets(const QSqlDatabase& db, int level);

    SectionTarget of(int sectionId) const;
    // The target of every live section.
    QHash<int, SectionTarget> all() const;

private:
    struct Section {
        QString name;
        int parent = 0;
        int level = 0;
    };
    QHash<int, Section> m_tree;
    int m_level;
};

// The target at level of every live section, reading only. A section that is not in the map
// (deleted, unknown, 0) has no target. Throws DatabaseError.
QHash<int, SectionTarget> sectionTargets(const QSqlDatabase& db, int level);

} // namespace qmk
