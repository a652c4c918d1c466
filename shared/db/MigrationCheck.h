#pragma once
// qmkmigrate's checks of a copy before it commits: the target's rows and totals against the
// source's, for a copy into an empty database and for an appended one. A difference throws, so
// that the copy's transaction rolls back.

#include "shared/db/DatabaseError.h"
#include "shared/db/Migration.h"
#include "shared/db/MigrationTables.h"

#include <QSqlDatabase>

namespace qmk::migration {

// What the source holds, read in its snapshot.
struct SourceFigures {
    QList<qint64> rows; // of each base table
    qint64 total = 0;
    MonthSums months;
};

class CopyCheck {
public:
    // result: the copy's counts so far, whose months it sets; leftOut: the records the copy left
    // out (the target held them, or a copy came twice), by month.
    CopyCheck(MigrationResult& result, const MonthSums& leftOut)
        : m_result(result), m_leftOut(leftOut)
    {}

    // The sums of every totals table in part 0, where the tools add (every part, on SQLite and
    // after a fresh copy): by month for the month totals, over all ('all') for the totals per
    // key.
    static QList<MonthSums> totals(const QSqlDatabase& db);

    // Compares both sides in the target's transaction of a fresh copy.
    void verify(const QSqlDatabase& db, const SourceFigures& source);
    // The same for an appended copy, on what it added alone (other writers may add beside it):
    // the new sections, users and printers by their keys, the records it inserted against the
    // source, and the totals of part 0 (see TotalsPartsSchema.h) grown by exactly their sums.
    void verifyAppend(const QSqlDatabase& db, const SourceFigures& source,
                      const MonthSums& inserted, const QList<MonthSums>& totalsBefore);

    // The error of a copy that does not agree with its source.
    DatabaseError mismatch(const QString& what) const;

private:
    void checkTotals(const QList<MonthSums>& tables, const MonthSums& months) const;
    void checkMonths(const MonthSums& added, const MonthSums& sourceMonths);

    MigrationResult& m_result;
    const MonthSums& m_leftOut;
};

} // namespace qmk::migration
