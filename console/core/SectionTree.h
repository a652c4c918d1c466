#pragma once
// Writing the section tree edited in the console's dialogs back to tblSectionInfo.

#include "shared/usage/SectionRows.h"

#include <QList>
#include <QSqlDatabase>

namespace qmk::console {

// Writes the tree, its nodes in tree order with their level and full name: each node's row is
// inserted or updated, and every row without a node is marked deleted. One transaction: a failure
// leaves the table as it was. The caller holds the console lock. Throws DatabaseError.
void writeSectionTree(const QSqlDatabase& db, const QList<SectionRow>& nodes);

} // namespace qmk::console
