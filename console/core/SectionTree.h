#pragma once
// Writing the section tree edited in the console's dialogs back to tblSectionInfo.

#include "shared/usage/SectionRows.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace qmk::console {

// The two statements that write one tblSectionInfo row, prepared once for many rows.
class SectionRowWriter {
public:
    // Throws DatabaseError.
    explicit SectionRowWriter(const QSqlDatabase& db);
    // Inserts the row, or updates the row of its SectionID. Throws DatabaseError.
    void insert(const SectionRow& row);
    void update(const SectionRow& row);

private:
    QSqlQuery m_insert, m_update;
};

// Writes the tree, its nodes in tree order with their level and full name: each node's row is
// inserted or updated, and every row without a node is marked deleted. One transaction: a failure
// leaves the table as it was. The caller holds the console lock. Throws DatabaseError.
void writeSectionTree(const QSqlDatabase& db, const QList<SectionRow>& nodes);

} // namespace qmk::console
