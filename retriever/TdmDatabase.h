#pragma once
// One connection to the print database and the statements that write print records into it.

#include "shared/PrintRecord.h"
#include "shared/db/PrintDatabase.h"
#include "shared/db/Transaction.h"

#include <QSqlQuery>
#include <memory>
#include <optional>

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
    // the same time. Returns why the row was not stored
    // (a bad time stamp, a refused row); throws a transient DatabaseError, so that the
    // record can be tried again.
    std::optional<QString> AddPrintingData(const record::Decoded& record, int userId,
                                           int printerId);

    // True when both names' keys are known from a committed transaction: a record of these
    // names without a time stamp would change nothing.
    bool knowsCommitted(const QString& userName, const QString& printerName) const;

private:
    // The key last found for a name. Users and printers are never removed and their keys never
    // change, so a key from a committed transaction stays right for the life of the connection;
    // one from an open transaction is trusted only once that transaction commits.
    struct KnownKey {
        QString name;
        int id = -1; // -1: none
    };
    struct KeyMemo {
        KnownKey committed;
        KnownKey pending;
    };

    void exec(QSqlQuery& q);
    int findOrAdd(KeyMemo& memo, QSqlQuery& find, QSqlQuery& add, const QString& name);
    int findOrAddRow(QSqlQuery& find, QSqlQuery& add, const QString& name);
    std::optional<int> findRow(QSqlQuery& find, const QString& name);

    std::unique_ptr<PrintDatabase> m_db;
    std::optional<Transaction> m_transaction;
    KeyMemo m_users, m_printers;
    // Prepared once per connection.
    QSqlQuery m_lockWrites, m_findUser, m_addUser, m_findPrinter, m_addPrinter, m_findData,
        m_addData;
    bool m_refused = false; // a statement of the open transaction was refused
    bool m_lookForStoredCopy = true;
    bool m_lockingWrites = false; // take the database's write lock in each transaction // look for
                                  // an identical stored row before adding one
};

} // namespace qmk::retriever
