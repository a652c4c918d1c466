#pragma once
// One connection to the print database and the statements that write print records into it.

#include "shared/PrintRecord.h"
#include "shared/db/PrintDatabase.h"
#include "shared/db/Transaction.h"

#include <QHash>
#include <QSqlQuery>
#include <memory>
#include <optional>
#include <vector>

namespace qmk::retriever {

class TdmDatabase {
public:
    // Opens a connection of its own to the print database at databasePath.
    // Throws DatabaseError when the database cannot be used.
    explicit TdmDatabase(const QString& databasePath);
    ~TdmDatabase();
    TdmDatabase(const TdmDatabase&) = delete;
    TdmDatabase& operator=(const TdmDatabase&) = delete;

    // Throws DatabaseError, naming the file, when it cannot be written.
    void requireWritable();
    // Makes the connection a writer of batches: on PostgreSQL it takes the writers' lease and a
    // part of the totals of its own (see WriteLock.h). Throws DatabaseError.
    void becomeWriter();
    // What a connection runs after a failure before it writes again (IngestStatements); errors
    // are left to the next write.
    void recoverAfterFailure();
    // One writer at a time writes the database (see IngestStatements).
    bool oneWriter() const { return m_oneWriter; }

    // One write transaction at a time; rolled back when the module goes uncommitted.
    void BeginTransaction();
    void CommitTransaction();
    void RollbackTransaction();

    // The key of the user or printer of that name, added with the next key when there is none
    // (one row per name, also when another server adds the name at the same time). Throws
    // DatabaseError.
    int FindOrAddUser(const QString& name);
    int FindOrAddPrinter(const QString& name);

    // Appends the record's print data row; a record identical to a stored row (user, printer,
    // computer, time stamp, counts) is not stored again, also when another server stores it at
    // the same time. Returns why the row was not stored (a bad time stamp, a refused row when
    // keepRefusal, else the refusal is thrown); throws a transient DatabaseError, so that the
    // record can be tried again.
    std::optional<QString> AddPrintingData(const record::Decoded& record, int userId, int printerId,
                                           bool keepRefusal = true);

    // Finds or adds the users and printers of records that the connection does not know yet,
    // each record's in a short transaction of its own (its user before its printer), in the
    // order of the records: a batch's transaction then only reads them, so that writers that
    // add the same new names never wait on one another's batches nor lock each other out. A
    // record whose user or printer the database refuses adds neither, and is left to be refused
    // in the batch. Throws DatabaseError.
    void AddNames(const std::vector<const record::Decoded*>& records);

    // One record in the transaction under way, on its own: finds or adds the user and the
    // printer, then adds the print data row. Returns why the row was not stored. With
    // savepoint, a refused user or printer takes nothing of the record into the transaction, a
    // refused row only itself; without, a refusal throws DatabaseError (not transient) and the
    // transaction must be rolled back (on PostgreSQL a refused statement ends it). Throws a
    // transient DatabaseError when the transaction may be tried again.
    std::optional<QString> StoreRecord(const record::Decoded& record, bool savepoint);

    // Whether StoreBatch can be used (PostgreSQL, where a statement is a round trip).
    bool batchesRecords() const { return m_batchesRecords; }
    // The records of a batch in the transaction under way, their rows in one statement: finds
    // or adds each one's user and printer, then adds the rows not stored yet. Returns the records
    // not stored and why, by their index in records (a bad time stamp). A refusal throws
    // DatabaseError (not transient): roll back and store the records one by one. Throws a
    // transient DatabaseError when the transaction may be tried again.
    std::vector<std::pair<size_t, QString>>
    StoreBatch(const std::vector<const record::Decoded*>& records);

private:
    // The keys found for names. Users and printers are never removed and their keys never
    // change, so a key from a committed transaction stays right for the life of the connection;
    // one from an open transaction is trusted only once that transaction commits.
    struct KeyMemo {
        QHash<QString, int> committed;
        QHash<QString, int> pending;
    };

    void exec(QSqlQuery& q);
    void execText(const QString& sql);
    int findOrAdd(KeyMemo& memo, QSqlQuery& find, QSqlQuery& add, const QString& name);
    int findOrAddRow(QSqlQuery& find, QSqlQuery& add, const QString& name);
    std::optional<int> findRow(QSqlQuery& find, const QString& name);
    // Both names' keys are known from a committed transaction: a record of these names without
    // a time stamp would change nothing.
    bool knowsCommitted(const QString& userName, const QString& printerName) const;

    std::unique_ptr<PrintDatabase> m_db;
    std::optional<Transaction> m_transaction;
    KeyMemo m_users, m_printers;
    // Prepared once per connection.
    QSqlQuery m_lockWrites, m_findUser, m_addUser, m_findPrinter, m_addPrinter, m_findData,
        m_addData, m_addDataBatch, m_command;
    QStringList m_afterFailure;
    QString m_savepoint, m_backToSavepoint, m_releaseSavepoint;
    bool m_oneWriter = false;
    bool m_lookForStoredCopy = true; // look for an identical stored row before adding one
    bool m_lockingWrites = false;    // take the database's write lock in each transaction
    bool m_batchesRecords = false;
};

} // namespace qmk::retriever
