#pragma once
// What the directory sync keeps in the print database: which sections it made or took over
// (tblDirSyncSection: the section, the directory's key for it, the path the directory last gave
// it, whether the directory has it no more), and one row per run with its outcome and counts
// (tblDirSyncRun), which the console and qmkreport show.

#include <QStringList>

namespace qmk {

// The upgrade step's statements: the two tables, the same text on both engines.
const QStringList& directorySyncStatements();

} // namespace qmk
