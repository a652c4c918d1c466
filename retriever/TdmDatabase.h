#pragma once
// One connection to the print database and the statements that write print records into it.

#include "shared/PrintRecord.h"
#include "shared/db/PrintDatabase.h"
#include "shared/db/Transaction.h"

#include <QSqlQuery>
#include <memory>
#include <optional>

namespace qmk {

class TdmDatabase {
public:
    // Opens a connection of its own to the print database at databasePath.
    // Throws DatabaseError when the database cannot be used.
    explicit TdmDatabase(const QString& databasePath);
    ~TdmDatabase();
    TdmDatabase(const TdmDatabase&) = delete;
    TdmDatabase& operator=(const TdmDatabase&) = delete;

    // One write transaction at a time; rolled back when the module goes uncommitted.
    void BeginTransaction();
    void CommitTransaction();
    void RollbackTransaction();

    // The key of the user or printer of that name, added with the next free key when there is
    // none. Throws DatabaseError.
    int FindOrAddUser(const QString& name);
    int FindOrAddPrinter(const QString& name);

    // Appends the record's print data row. Catches every error itself. A record identical to a
    // stored row (user, printer, computer, time stamp, counts) is not stored again.
    void AddPrintingData(const record::Decoded& record, int userId, int printerId);

private:
    // The key last found for a name. The session holds the database lock throughout, so a key
    // from a committed transaction stays right for the rest of the session; one from an open
    // transaction is trusted only once that transaction commits.
    struct KnownKey {
        QString name;
        int id = -1; // -1: none
    };
    struct KeyMemo {
        KnownKey committed;
        KnownKey pending;
    };

    void exec(QSqlQuery& q);
    int findOrAdd(KeyMemo& memo, QSqlQuery& find, QSqlQuery& max, QSqlQuery& add,
                  const QString& name);
    int findOrAddRow(QSqlQuery& find, QSqlQuery& max, QSqlQuery& add, const QString& name);

    std::unique_ptr<PrintDatabase> m_db;
    std::optional<Transaction> m_transaction;
    KeyMemo m_users, m_printers;
    // Prepared once per connection.
    QSqlQuery m_findUser, m_maxUser, m_addUser, m_findPrinter, m_maxPrinter, m_addPrinter,
        m_findData, m_addData;
};

} // namespace qmk
