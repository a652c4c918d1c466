#pragma once
// Deleting print records: all of them, or everything before the first instant of the month after
// a chosen one. Users, printers and sections stay. The month totals stay exact.

#include <QDateTime>
#include <QSqlDatabase>
#include <optional>

namespace qmk::console {

// The first instant of the month after year/month: records before it are deleted.
QDateTime deletionCutoff(int year, int month);

// The question asked before deleting: all data without a month, else the data up to and
// including year/month.
QString deletionQuestion(std::optional<std::pair<int, int>> yearMonth);

// Deletes every print record, or those before cutoff, in one transaction under the console lock
// held by the caller; a failure leaves the data and the totals as they were. cutoff must be the
// first instant of a month. The totals of the whole months removed go with them, instead of a
// row-by-row subtraction by the delete trigger, which would take far longer than the delete.
// Returns the number of records deleted.
qint64 deletePrintData(const QSqlDatabase& db, const std::optional<QDateTime>& cutoff);

// How many records a deletion would remove (all of them without a cutoff), and how many there
// are: read from the month totals and the cut-off month's head, not by counting the rows.
struct DeletionCount {
    qint64 records = 0;
    qint64 all = 0;
};
DeletionCount countPrintData(const QSqlDatabase& db, const std::optional<QDateTime>& cutoff);
// The line shown above the question: the records to go, of how many, as a percentage.
QString deletionCountText(const DeletionCount& count);

// The message after a deletion.
QString deletionDoneText(qint64 records);

} // namespace qmk::console
