#pragma once
// The section a section rolls up to at a level: the section at that level that contains it (the
// section itself when it lies at that level) and its full path name; 0 and "No Section" when
// there is none (no section, a deleted or unknown one, or one above the level).

#include <QHash>
#include <QSqlDatabase>
#include <QString>

namespace qmk::console {

struct SectionTarget {
    int id = 0;
    QString name;
};

class SectionTargets {
public:
    // Reads the section tree (deleted sections left out) once. Throws DatabaseError.
    SectionTargets(const QSqlDatabase& db, int level);

    SectionTarget of(int sectionId) const;

private:
    struct Section {
        QString name;
        int parent = 0;
        int level = 0;
    };
    QHash<int, Section> m_tree;
    int m_level;
};

} // namespace qmk::console
