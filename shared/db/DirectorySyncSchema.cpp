#include "shared/db/DirectorySyncSchema.h"

namespace qmk {

const QStringList& directorySyncStatements()
{
    // Plain integers and text; the sync gives the keys itself.
    static const QStringList statements{
        QStringLiteral("CREATE TABLE tblDirSyncSection (SectionID INTEGER NOT NULL PRIMARY KEY,"
                       " DirectoryKey TEXT NOT NULL UNIQUE, DirectoryPath TEXT NOT NULL,"
                       " Missing INTEGER NOT NULL DEFAULT 0)"),
        QStringLiteral(
            "CREATE TABLE tblDirSyncRun (RunID INTEGER NOT NULL PRIMARY KEY,"
            " StartedAt TEXT NOT NULL, FinishedAt TEXT NOT NULL, Source TEXT NOT NULL,"
            " Outcome TEXT NOT NULL, DirectoryUsers INTEGER NOT NULL DEFAULT 0,"
            " NewSections INTEGER NOT NULL DEFAULT 0,"
            " ChangedSections INTEGER NOT NULL DEFAULT 0,"
            " EmptiedSections INTEGER NOT NULL DEFAULT 0,"
            " NewUsers INTEGER NOT NULL DEFAULT 0, MovedUsers INTEGER NOT NULL DEFAULT 0,"
            " PlacedUsers INTEGER NOT NULL DEFAULT 0,"
            " RemovedUsers INTEGER NOT NULL DEFAULT 0,"
            " Message TEXT NOT NULL DEFAULT '')"),
    };
    return statements;
}

} // namespace qmk
