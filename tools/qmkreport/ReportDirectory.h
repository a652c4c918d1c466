#pragma once
// qmkreport's tables of the directory sync: "dirsync-status", its last run, and "unsectioned",
// the users who printed in the period with no live section.

#include "shared/usage/Period.h"

#include <QList>
#include <QSqlDatabase>
#include <QStringList>

namespace qmk::qmkreport {

struct ReportTable {
    QStringList header;
    QList<QStringList> rows;
};

bool isDirectoryCommand(const QString& command);
// The command's table. Throws DatabaseError.
ReportTable directoryTable(const QSqlDatabase& db, const QString& command,
                           const qmk::Period& period);

} // namespace qmk::qmkreport
