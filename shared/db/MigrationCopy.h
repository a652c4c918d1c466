// The copy of one print database into another, as qmkmigrate runs it: its steps in
// Migration.cpp, the append into a database that may be in use in MigrationAppend.cpp.
#pragma once

#include "shared/db/DatabaseTarget.h"
#include "shared/db/Migration.h"
#include "shared/db/MigrationCheck.h"
#include "shared/db/MigrationTables.h"
#include "shared/db/TableStream.h"

#include <QSqlDatabase>

namespace qmk {

class StatementCancel;
class Transaction;

namespace migration {

class Migration {
public:
    Migration(const QString& source, const QString& target, bool append,
              const MigrationProgress& progress, StatementCancel* cancel);
    MigrationResult run();

private:
    void removeNewFile();
    void step(const QString& name, qint64 done = 0, qint64 total = 0);
    // Copies the source into writeTo, in the way the target asks for (fresh or appended).
    void copy(const DatabaseTarget& writeTo);
    // True when none of the four tables has a row.
    static bool targetEmpty(const QSqlDatabase& db);
    // Begins the transaction that writes the target's tables: on PostgreSQL it holds off the
    // collection servers' writes (they wait, or fail and their agents retry) until it ends.
    static void holdOffWrites(const QSqlDatabase& db);
    // Commits, unless a stop signal came while the last statements ran (a cancel between
    // statements cancels nothing).
    void commit(Transaction& transaction);
    void stopIfSignalled() const;
    // Into a target without rows or tables: one transaction, the rows with their keys, the
    // indexes and the totals built after them.
    void freshCopy(const QSqlDatabase& src, const QSqlDatabase& db, bool makeSchema,
                   const SourceFigures& source);
    void copyRows(const QSqlDatabase& src, const QSqlDatabase& db, const CopiedTable& t,
                  const QString& into, qint64& done, qint64 total);
    void copySideTables(const QSqlDatabase& src, const QSqlDatabase& db);
    // Two rows of the print data (as copyRows reads them) that are the same record: the same in
    // the columns that make a record's identity (user to time stamp: the server stores a resent
    // record once by them, whatever its second version's fields say), the computer's name
    // without regard to ASCII letter case.
    static bool sameRecord(const TableRow& a, const TableRow& b);
    void leaveOut(const TableRow& record);
    // Adds the source's rows to a target that may hold rows, and that collection servers may be
    // writing to: first into staging tables of this connection's own, in a transaction that
    // touches none of the target's tables, then merged in one transaction, keys mapped, the
    // records added with their totals grouped. On PostgreSQL the merge writes beside the
    // servers (it takes the write lock shared, as they do; its totals go to part 0, which no
    // server writes): only a console's lock waits for it; into an empty target, whose
    // keys it keeps, it holds their writes off. On SQLite, whose one writer it then is, the
    // servers wait for the merge.
    void appendCopy(const QSqlDatabase& src, const QSqlDatabase& db, const SourceFigures& source);
    void addStagedRecords(const QSqlDatabase& db, bool keep, const QString& added,
                          const std::initializer_list<std::pair<QString, QVariant>>& last);
    // Copies the source's rows into the staging tables; the month sums of the staged records.
    MonthSums stage(const QSqlDatabase& src, const QSqlDatabase& db, qint64 total);
    DatabaseTarget m_source, m_target;
    bool m_append;
    MigrationProgress m_progress;
    StatementCancel* m_cancel;
    MigrationResult m_result;
    MonthSums m_leftOut; // records left out, by month
    QString m_newFile;
};

} // namespace migration
} // namespace qmk
