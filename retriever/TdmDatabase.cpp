#include "retriever/TdmDatabase.h"

#include "shared/db/IngestStatements.h"

#include <QSqlError>
#include <atomic>

namespace qmk::retriever {

namespace {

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
    m_lookForStoredCopy = !sql.findData.isEmpty();
    m_lockingWrites = !sql.lockWrites.isEmpty();
}

TdmDatabase::~TdmDatabase()
{
    // The statements must go before the connection does.
    m_transaction.reset();
    for (QSqlQuery* q : {&m_lockWrites, &m_findUser, &m_addUser, &m_findPrinter, &m_addPrinter,
                         &m_findData, &m_addData}) {
        *q = QSqlQuery();
    }
    m_db.reset();
}

void TdmDatabase::exec(QSqlQuery& q)
{
    if (!q.exec()) {
        DatabaseError error = DatabaseError::fromSql(q.lastError(), q.driver());
        q.finish();
        m_refused = m_refused || !error.transient();
        throw error;
    }
}

void TdmDatabase::requireWritable()
{
    m_db->requireWritable();
}

void TdmDatabase::BeginTransaction()
{
    m_transaction.reset();
    m_refused = false;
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
        // After a refused statement an engine may have let the whole transaction go: a key it
        // found is not trusted then.
        if (memo->pending.id >= 0 && !m_refused) {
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

int TdmDatabase::findOrAdd(KeyMemo& memo, QSqlQuery& find, QSqlQuery& add, const QString& name)
{
    if (memo.committed.id >= 0 && memo.committed.name == name) {
        return memo.committed.id;
    }
    memo.pending = {};
    const int id = findOrAddRow(find, add, name);
    memo.pending = {name, id};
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
                                                    int printerId)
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
    static const QString names[] = {
        QStringLiteral(":UserID"),       QStringLiteral(":PrinterID"),
        QStringLiteral(":ComputerName"), QStringLiteral(":DocumentPages"),
        QStringLiteral(":SidesOfPaper"), QStringLiteral(":SheetsOfPaper"),
        QStringLiteral(":dbDateTime"),   QStringLiteral(":ColorPages"),
        QStringLiteral(":MediaSize"),    QStringLiteral(":PagesExact")};
    // The lookup compares the first seven.
    for (int i = 0; i < 10; ++i) {
        if (i < 7 && m_lookForStoredCopy) {
            m_findData.bindValue(names[i], values[i]);
        }
        m_addData.bindValue(names[i], values[i]);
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
