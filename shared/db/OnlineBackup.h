#pragma once
// A copy of a SQLite print database taken while the collection server goes on writing: SQLite's
// online backup reads the file in one read transaction of its own, which in WAL mode holds no
// writer off. The copy appears at its name only once it is whole, flushed and checked.

#include <QString>

namespace qmk {

struct BackupResult {
    qint64 pages = 0;   // database pages copied
    qint64 records = 0; // rows of tblPrintingData in the copy
};

// Copies the SQLite print database at source (a DatabasePath value) to the file target. Throws
// DatabaseError with the reason when source is not a SQLite file (a PostgreSQL database is backed
// up with pg_dump), cannot be read, or the copy cannot be written or fails its check; nothing is
// then left at target (an earlier file there is kept).
BackupResult backupDatabase(const QString& source, const QString& target);

} // namespace qmk
