#pragma once
// Copying a print database into another, from either engine to either: qmkmigrate's work.

#include <QString>
#include <functional>

namespace qmk {

class StatementCancel;

struct MigrationResult {
    QString source, target;  // as messages name them (never with a password)
    bool schemaMade = false; // the target's tables were made by the copy
    // Rows added to the target.
    qint64 sections = 0, users = 0, printers = 0, records = 0;
    // Records the target held already, left out (only when appending).
    qint64 recordsLeftOut = 0;
    // Months whose totals were compared on both sides.
    int months = 0;
};

// What the copy is doing ("sections", "users", "printers", "records", "totals", "checking") and,
// while rows are copied, how many of how many.
using MigrationProgress = std::function<void(const QString& step, qint64 done, qint64 total)>;

// Copies the print database source into target (DatabasePath values), all in one transaction on
// target, and before committing compares the row counts and the totals of every month on both
// sides (and the target's month totals with a fresh grouping of its records).
//
// The source is read as it stands, in one snapshot, never written or upgraded; it may be at any
// schema version up to this program's. A target without the print database's tables (a missing
// SQLite file, a PostgreSQL database without them) is given them; a target at an older schema
// version is brought up to date. A target that holds rows is refused unless append: then users
// and printers are matched by name without regard to letter case, sections by full name (deleted
// ones never); the target's rows and keys stay as they are, the source's unmatched rows get new
// keys above the target's and the source's references follow them; a record the same in every
// column as one already in the target is left out. Into an empty target every key is kept.
//
// On PostgreSQL the copy holds off the collection servers' writes while it runs (the write lock
// of WriteLock.h) and moves the key sequences past the largest keys. Throws DatabaseError, naming
// the database concerned; the target is then as it was.
// cancel, when given, watches both connections: a stop signal cancels their statements.
MigrationResult migratePrintDatabase(const QString& source, const QString& target, bool append,
                                     const MigrationProgress& progress,
                                     StatementCancel* cancel = nullptr);

} // namespace qmk
