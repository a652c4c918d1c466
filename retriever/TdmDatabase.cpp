#include "retriever/TdmDatabase.h"

#include <QSqlError>
#include <atomic>

namespace qmk::retriever {

namespace {

const char* const kFindUser = "SELECT UserID FROM tblUserInfo WHERE UserName = :Name";
const char* const kMaxUser = "SELECT MAX(UserID) AS MaxID"
                             " FROM tblUserInfo;";
const char* const kAddUser = "INSERT INTO tblUserInfo (UserID, UserName, SectionID, UserRealName)"
                             " VALUES (:ID, :Name, 0, :Name)";

const char* const kFindPrinter =
    "SELECT PrinterID FROM tblPrintingMachineInfo WHERE PrinterName = :Name";
const char* const kMaxPrinter = "SELECT MAX(PrinterID) AS MaxID"
                                " FROM tblPrintingMachineInfo;";
const char* const kAddPrinter =
    "INSERT INTO tblPrintingMachineInfo"
    " (PrinterID, PrinterName, ParentPrinterID, GroupPrinterID, CommonPrinterName)"
    " VALUES (:ID, :Name, 0, :ID, :Name)";

// The unary "+" keeps the user and printer indexes out of this lookup: a user's rows are many,
// rows of one time stamp few, so the lookup must go through the dbDateTime index.
const char* const kFindData =
    "SELECT 1 FROM tblPrintingData WHERE dbDateTime = :dbDateTime AND +UserID = :UserID"
    " AND +PrinterID = :PrinterID AND ComputerName = :ComputerName"
    " AND DocumentPages = :DocumentPages AND SidesOfPaper = :SidesOfPaper"
    " AND SheetsOfPaper = :SheetsOfPaper LIMIT 1";
const char* const kAddData =
    "INSERT INTO tblPrintingData (UserID, PrinterID, ComputerName, DocumentPages, SidesOfPaper,"
    " SheetsOfPaper, dbDateTime) VALUES (:UserID, :PrinterID, :ComputerName, :DocumentPages,"
    " :SidesOfPaper, :SheetsOfPaper, :dbDateTime)";

QString nextConnectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("TdmDatabase-%1").arg(++counter);
}

QSqlQuery prepared(const QSqlDatabase& db, const char* sql)
{
    QSqlQuery q(db);
    if (!q.prepare(QString::fromLatin1(sql))) {
        throw DatabaseError(QStringLiteral("cannot prepare \"%1\": %2")
                                .arg(QString::fromLatin1(sql), q.lastError().text()));
    }
    return q;
}

} // namespace

TdmDatabase::TdmDatabase(const QString& databasePath)
    : m_db(std::make_unique<PrintDatabase>(nextConnectionName(), databasePath))
{
    const QSqlDatabase db = m_db->database();
    m_findUser = prepared(db, kFindUser);
    m_maxUser = prepared(db, kMaxUser);
    m_addUser = prepared(db, kAddUser);
    m_findPrinter = prepared(db, kFindPrinter);
    m_maxPrinter = prepared(db, kMaxPrinter);
    m_addPrinter = prepared(db, kAddPrinter);
    m_findData = prepared(db, kFindData);
    m_addData = prepared(db, kAddData);
}

TdmDatabase::~TdmDatabase()
{
    // The statements must go before the connection does.
    m_transaction.reset();
    for (QSqlQuery* q : {&m_findUser, &m_maxUser, &m_addUser, &m_findPrinter, &m_maxPrinter,
                         &m_addPrinter, &m_findData, &m_addData}) {
        *q = QSqlQuery();
    }
    m_db.reset();
}

void TdmDatabase::exec(QSqlQuery& q)
{
    if (!q.exec()) {
        const QSqlError error = q.lastError();
        q.finish();
        throw DatabaseError::fromSql(error);
    }
}

void TdmDatabase::requireWritable()
{
    m_db->requireWritable();
}

void TdmDatabase::BeginTransaction()
{
    m_transaction.reset();
    m_transaction.emplace(m_db->database());
}

void TdmDatabase::CommitTransaction()
{
    if (m_transaction) {
        m_transaction->commit();
        m_transaction.reset();
    }
    for (KeyMemo* memo : {&m_users, &m_printers}) {
        if (memo->pending.id >= 0) {
            memo->committed = memo->pending;
        }
        memo->pending = {};
    }
}

void TdmDatabase::RollbackTransaction()
{
    m_transaction.reset();
    m_users.pending = {};
    m_printers.pending = {};
}

int TdmDatabase::findOrAdd(KeyMemo& memo, QSqlQuery& find, QSqlQuery& max, QSqlQuery& add,
                           const QString& name)
{
    if (memo.committed.id >= 0 && memo.committed.name == name) {
        return memo.committed.id;
    }
    memo.pending = {};
    const int id = findOrAddRow(find, max, add, name);
    memo.pending = {name, id};
    return id;
}

int TdmDatabase::findOrAddRow(QSqlQuery& find, QSqlQuery& max, QSqlQuery& add, const QString& name)
{
    find.bindValue(QStringLiteral(":Name"), name);
    exec(find);
    if (find.next()) {
        const int id = find.value(0).toInt();
        find.finish();
        return id;
    }
    find.finish();
    exec(max);
    // An empty table gives a null maximum, read as 0.
    const int id = (max.next() ? max.value(0).toInt() : 0) + 1;
    max.finish();
    add.bindValue(QStringLiteral(":ID"), id);
    add.bindValue(QStringLiteral(":Name"), name);
    exec(add);
    return id;
}

int TdmDatabase::FindOrAddUser(const QString& name)
{
    return findOrAdd(m_users, m_findUser, m_maxUser, m_addUser, name);
}

int TdmDatabase::FindOrAddPrinter(const QString& name)
{
    return findOrAdd(m_printers, m_findPrinter, m_maxPrinter, m_addPrinter, name);
}

std::optional<QString> TdmDatabase::AddPrintingData(const record::Decoded& record, int userId,
                                                    int printerId)
{
    if (!record.timeStamp) {
        return QStringLiteral("invalid time stamp");
    }
    // The same values go to the lookup of an identical row and to the insert.
    const QVariant values[] = {userId,
                               printerId,
                               record.computerName,
                               record.documentPages,
                               record.sidesOfPaper,
                               record.sheetsOfPaper,
                               toDbDateTime(*record.timeStamp)};
    static const QString names[] = {
        QStringLiteral(":UserID"),       QStringLiteral(":PrinterID"),
        QStringLiteral(":ComputerName"), QStringLiteral(":DocumentPages"),
        QStringLiteral(":SidesOfPaper"), QStringLiteral(":SheetsOfPaper"),
        QStringLiteral(":dbDateTime")};
    for (QSqlQuery* q : {&m_findData, &m_addData}) {
        for (int i = 0; i < 7; ++i) {
            q->bindValue(names[i], values[i]);
        }
    }
    try {
        exec(m_findData);
        const bool stored = m_findData.next();
        m_findData.finish();
        if (!stored) {
            exec(m_addData);
        }
    } catch (const DatabaseError& e) {
        if (e.transient()) {
            throw;
        }
        // A refused row is dropped; the record's user and printer stay.
        return QString::fromStdString(e.what());
    }
    return std::nullopt;
}

bool TdmDatabase::knowsCommitted(const QString& userName, const QString& printerName) const
{
    return m_users.committed.id >= 0 && m_users.committed.name == userName &&
           m_printers.committed.id >= 0 && m_printers.committed.name == printerName;
}

} // namespace qmk::retriever
