#pragma once
// The section tree as tblSectionInfo holds it, read for the views, the tree dialogs and the web
// view. Deleted sections keep their row as "delete" / -1 / -1 / "delete".

#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace qmk {

// One row of tblSectionInfo.
struct SectionRow {
    int id = 0;
    QString name;
    int parent = 0;
    int level = 0;
    QString fullName;

    friend bool operator==(const SectionRow&, const SectionRow&) = default;
};

// The marks of a deleted section.
inline constexpr int kDeletedParent = -1;
QString deletedSectionName();

// Every row, in ascending SectionID, so that each parent comes before its children. Throws
// DatabaseError; rows is then what was read before the error.
void readSections(const QSqlDatabase& db, QList<SectionRow>& rows);

} // namespace qmk
