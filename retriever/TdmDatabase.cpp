#include "retriever/TdmDatabase.h"

#include "shared/db/IngestStatements.h"
#include "shared/db/WriteLock.h"

#include <QSqlError>
#include <atomic>

namespace qmk::retriever {

namespace {

// Qt keeps connections in one process-wide table by name, and adding a name twice replaces the
// earlier connection. The atomic counter gives each object its own name, even when several threads
// construct at once: "TdmDatabase-1", then "TdmDatabase-2".
QString nextConnectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("TdmDatabase-%1").arg(++counter);
}

// An empty statement stays an empty query, never run.
QSqlQuery prepared(const QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    if (!sql.isEmpty() && !q.prepare(sql)) {
        const DatabaseError e = DatabaseError::fromSql(q.lastError(), q.driver());
        throw DatabaseError(
            QStringLiteral("cannot prepare \"%1\": %2").arg(sql, QString::fromUtf8(e.what())),
            e.transient());
    }
    return q;
}

// The bound names of a print data row's values, in the order of its columns.
const QString kDataNames[] = {QStringLiteral(":UserID"),       QStringLiteral(":PrinterID"),
                              QStringLiteral(":ComputerName"), QStringLiteral(":DocumentPages"),
                              QStringLiteral(":SidesOfPaper"), QStringLiteral(":SheetsOfPaper"),
                              QStringLiteral(":dbDateTime"),   QStringLiteral(":ColorPages"),
                              QStringLiteral(":MediaSize"),    QStringLiteral(":PagesExact")};
constexpr int kDataColumns = 10;

} // namespace

TdmDatabase::TdmDatabase(const QString& databasePath)
    : m_db(std::make_unique<PrintDatabase>(nextConnectionName(), databasePath))
{
    const QSqlDatabase db = m_db->database();
    const IngestStatements& sql = ingestStatements(m_db->engine());
    m_lockWrites = prepared(db, sql.lockWrites);
    m_findUser = prepared(db, sql.findUser);
    m_addUser = prepared(db, sql.addUser);
    m_findPrinter = prepared(db, sql.findPrinter);
    m_addPrinter = prepared(db, sql.addPrinter);
    m_findData = prepared(db, sql.findData);
    m_addData = prepared(db, sql.addData);
    m_addDataBatch = prepared(db, sql.addDataBatch);
    m_batchesRecords = !sql.addDataBatch.isEmpty();
    m_command = QSqlQuery(db);
    m_afterFailure = sql.afterFailure;
    m_oneWriter = sql.oneWriter;
    m_savepoint = sql.savepoint;
    m_backToSavepoint = sql.backToSavepoint;
    m_releaseSavepoint = sql.releaseSavepoint;
    m_lookForStoredCopy = !sql.findData.isEmpty();
    m_lockingWrites = !sql.lockWrites.isEmpty();
}

TdmDatabase::~TdmDatabase()
{
    // The statements must go before the connection does.
    m_transaction.reset();
    for (QSqlQuery* q : {&m_lockWrites, &m_findUser, &m_addUser, &m_findPrinter, &m_addPrinter,
                         &m_findData, &m_addData, &m_addDataBatch, &m_command}) {
        *q = QSqlQuery();
    }
    m_db.reset();
}

void TdmDatabase::exec(QSqlQuery& q)
{
    if (!q.exec()) {
        DatabaseError error = DatabaseError::fromSql(q.lastError(), q.driver());
        q.finish();
        throw error;
    }
}

void TdmDatabase::execText(const QString& sql)
{
    if (!m_command.exec(sql)) {
        throw DatabaseError::fromSql(m_command.lastError(), m_command.driver());
    }
}

void TdmDatabase::requireWritable()
{
    m_db->requireWritable();
}

void TdmDatabase::becomeWriter()
{
    leaseWrites(m_db->database());
    claimTotalsPart(m_db->database());
}

void TdmDatabase::recoverAfterFailure()
{
    for (const QString& sql : m_afterFailure) {
        m_command.exec(sql);
        m_command.finish();
    }
}

void TdmDatabase::BeginTransaction()
{
    m_transaction.reset();
    m_users.pending.clear();
    m_printers.pending.clear();
    m_transaction.emplace(m_db->database());
    if (m_lockingWrites) {
        exec(m_lockWrites);
        m_lockWrites.finish();
    }
}

void TdmDatabase::CommitTransaction()
{
    if (m_transaction) {
        m_transaction->commit();
        m_transaction.reset();
    }
    for (KeyMemo* memo : {&m_users, &m_printers}) {
        // A bound on the names kept: a server sees a few thousand at most.
        if (memo->committed.size() > 100000) {
            memo->committed.clear();
        }
        memo->committed.insert(memo->pending);
        memo->pending.clear();
    }
}

void TdmDatabase::RollbackTransaction()
{
    m_transaction.reset();
    m_users.pending.clear();
    m_printers.pending.clear();
}

void TdmDatabase::AddNames(const std::vector<const record::Decoded*>& records)
{
    for (const record::Decoded* r : records) {
        if (m_users.committed.contains(r->userName) &&
            m_printers.committed.contains(r->printerName)) {
            continue;
        }
        BeginTransaction();
        try {
            FindOrAddUser(r->userName);
            FindOrAddPrinter(r->printerName);
        } catch (const DatabaseError& e) {
            RollbackTransaction();
            if (e.transient()) {
                throw;
            }
            continue;
        }
        CommitTransaction();
    }
}

std::optional<QString> TdmDatabase::StoreRecord(const record::Decoded& record, bool savepoint)
{
    // A record without a time stamp whose user and printer are known changes nothing: a stream
    // of lone ETX bytes costs no statements.
    if (!record.timeStamp && knowsCommitted(record.userName, record.printerName)) {
        return QStringLiteral("invalid time stamp");
    }
    const auto keys = [&] {
        return std::pair(FindOrAddUser(record.userName), FindOrAddPrinter(record.printerName));
    };
    // Whatever the record's statements did since the savepoint is undone; the keys they found
    // are not trusted then.
    const auto undo = [&] {
        execText(m_backToSavepoint);
        m_users.pending.clear();
        m_printers.pending.clear();
    };
    if (savepoint) {
        execText(m_savepoint);
    }
    std::pair<int, int> ids;
    try {
        ids = keys();
    } catch (const DatabaseError& e) {
        if (e.transient() || !savepoint) {
            throw;
        }
        undo();
        execText(m_releaseSavepoint);
        return QStringLiteral("user or printer refused: %1").arg(QString::fromUtf8(e.what()));
    }
    std::optional<QString> dropped = AddPrintingData(record, ids.first, ids.second, savepoint);
    if (dropped && savepoint && record.timeStamp) {
        // A refused row ends a PostgreSQL transaction: back to the savepoint, and the user and
        // printer, which were not refused, found or added again.
        undo();
        keys();
    }
    if (savepoint) {
        execText(m_releaseSavepoint);
    }
    return dropped;
}

int TdmDatabase::findOrAdd(KeyMemo& memo, QSqlQuery& find, QSqlQuery& add, const QString& name)
{
    for (const QHash<QString, int>* known : {&memo.committed, &memo.pending}) {
        if (const auto it = known->constFind(name); it != known->constEnd()) {
            return *it;
        }
    }
    const int id = findOrAddRow(find, add, name);
    memo.pending.insert(name, id);
    return id;
}

std::optional<int> TdmDatabase::findRow(QSqlQuery& find, const QString& name)
{
    find.bindValue(QStringLiteral(":Name"), name);
    exec(find);
    std::optional<int> id;
    if (find.next()) {
        id = find.value(0).toInt();
    }
    // Ends the read, so that the statement holds no open cursor and can be bound again.
    find.finish();
    return id;
}

int TdmDatabase::findOrAddRow(QSqlQuery& find, QSqlQuery& add, const QString& name)
{
    if (const std::optional<int> id = findRow(find, name)) {
        return *id;
    }
    // Added here or, on an engine with several writers, by another connection meanwhile: the
    // name's one row either way.
    add.bindValue(QStringLiteral(":Name"), name);
    exec(add);
    // Reading the row back gives the key whichever connection added it; a last-insert id would be
    // right only for a row added here.
    if (const std::optional<int> id = findRow(find, name)) {
        return *id;
    }
    throw DatabaseError(QStringLiteral("the row added for \"%1\" cannot be found").arg(name), true);
}

int TdmDatabase::FindOrAddUser(const QString& name)
{
    return findOrAdd(m_users, m_findUser, m_addUser, name);
}

int TdmDatabase::FindOrAddPrinter(const QString& name)
{
    return findOrAdd(m_printers, m_findPrinter, m_addPrinter, name);
}

namespace {
const QVariant kNoNumber{QMetaType::fromType<int>()};
const QVariant kNoText{QMetaType::fromType<QString>()};
} // namespace

std::optional<QString> TdmDatabase::AddPrintingData(const record::Decoded& record, int userId,
                                                    int printerId, bool keepRefusal)
{
    if (!record.timeStamp) {
        return QStringLiteral("invalid time stamp");
    }
    // The same values go to the lookup of an identical row and to the insert.
    const record::Extension& ext = record.extension;
    const QVariant values[] = {userId, printerId, record.computerName, record.documentPages,
                               record.sidesOfPaper, record.sheetsOfPaper,
                               toDbDateTime(*record.timeStamp),
                               // Not told: NULL, typed so that both engines take it.
                               ext.colorPages ? QVariant(*ext.colorPages) : kNoNumber,
                               ext.mediaSize.isEmpty() ? kNoText : QVariant(ext.mediaSize),
                               ext.pagesExact ? QVariant(*ext.pagesExact ? 1 : 0) : kNoNumber};
    // The lookup compares the first seven.
    for (int i = 0; i < 10; ++i) {
        if (i < 7 && m_lookForStoredCopy) {
            m_findData.bindValue(kDataNames[i], values[i]);
        }
        m_addData.bindValue(kDataNames[i], values[i]);
    }
    try {
        bool stored = false;
        if (m_lookForStoredCopy) {
            exec(m_findData);
            stored = m_findData.next();
            m_findData.finish();
        }
        if (!stored) {
            exec(m_addData);
        }
    } catch (const DatabaseError& e) {
        if (e.transient() || !keepRefusal) {
            throw;
        }
        // A refused row is dropped; the record's user and printer stay.
        return QString::fromStdString(e.what());
    }
    return std::nullopt;
}

std::vector<std::pair<size_t, QString>>
TdmDatabase::StoreBatch(const std::vector<const record::Decoded*>& records)
{
    std::vector<std::pair<size_t, QString>> dropped;
    QStringList columns[kDataColumns]; // a null string: NULL
    for (size_t i = 0; i < records.size(); ++i) {
        const record::Decoded& r = *records[i];
        // As StoreRecord: the user and printer of a record without a time stamp are added all
        // the same.
        if (r.timeStamp || !knowsCommitted(r.userName, r.printerName)) {
            const int user = FindOrAddUser(r.userName);
            const int printer = FindOrAddPrinter(r.printerName);
            if (r.timeStamp) {
                columns[0] << QString::number(user);
                columns[1] << QString::number(printer);
                columns[2] << (r.computerName.isNull() ? QStringLiteral("") : r.computerName);
                columns[3] << QString::number(r.documentPages);
                columns[4] << QString::number(r.sidesOfPaper);
                columns[5] << QString::number(r.sheetsOfPaper);
                columns[6] << toDbDateTime(*r.timeStamp);
                // As AddPrintingData: what the record does not tell is NULL.
                const record::Extension& ext = r.extension;
                columns[7] << (ext.colorPages ? QString::number(*ext.colorPages) : QString());
                columns[8] << (ext.mediaSize.isEmpty() ? QString() : ext.mediaSize);
                columns[9] << (ext.pagesExact ? QString::number(*ext.pagesExact ? 1 : 0)
                                              : QString());
                continue;
            }
        }
        dropped.emplace_back(i, QStringLiteral("invalid time stamp"));
    }
    if (!columns[0].isEmpty()) {
        for (int c = 0; c < kDataColumns; ++c) {
            m_addDataBatch.bindValue(kDataNames[c], batchArray(columns[c]));
        }
        exec(m_addDataBatch);
    }
    return dropped;
}

bool TdmDatabase::knowsCommitted(const QString& userName, const QString& printerName) const
{
    return m_users.committed.contains(userName) && m_printers.committed.contains(printerName);
}

} // namespace qmk::retriever
