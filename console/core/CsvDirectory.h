#pragma once
// Reading users and their sections from a CSV file: one user a line, "user name,section path" or
// "user name,section path,display name" (UTF-8, an optional byte-order mark, fields quoted as
// spreadsheet programs write them; blank lines and lines starting with '#' are skipped, and so is
// a first line "user,section" or "user,section,name"). The path's names are separated by
// separator; an empty path is no section.

#include "console/core/DirectoryEntries.h"

#include <QByteArray>

namespace qmk::console {

// The whole file or nothing. Throws DirectoryError naming the file and the first bad line.
DirectorySnapshot readCsvDirectory(const QString& file, const QString& separator);
// The same for the file's contents, named as source in messages.
DirectorySnapshot parseCsvDirectory(const QByteArray& bytes, const QString& source,
                                    const QString& separator);

} // namespace qmk::console
