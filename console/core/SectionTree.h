#pragma once
// The section tree in tblSectionInfo: reading it for the tree dialogs, and writing the edited tree
// back. Deleted sections keep their row as "delete" / -1 / -1 / "delete".

#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace qmk::console {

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

// Writes the tree, its nodes in tree order with their level and full name: each node's row is
// inserted or updated, and every row without a node is marked deleted. One transaction: a failure
// leaves the table as it was. The caller holds the console lock. Throws DatabaseError.
void writeSectionTree(const QSqlDatabase& db, const QList<SectionRow>& nodes);

} // namespace qmk::console
