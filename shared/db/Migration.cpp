#include "shared/db/MigrationCopy.h"

#include "shared/db/Connection.h"
#include "shared/db/CostSchema.h"
#include "shared/db/DatabaseError.h"
#include "shared/db/DatabaseFile.h"
#include "shared/db/MigrationCheck.h"
#include "shared/db/MigrationTables.h"
#include "shared/db/MonthTotalsSchema.h"
#include "shared/db/PrintDatabase.h"
#include "shared/db/ReadTransaction.h"
#include "shared/db/SchemaUpgrades.h"
#include "shared/db/Sql.h"
#include "shared/db/StatementCancel.h"
#include "shared/db/SuspendedTriggers.h"
#include "shared/db/TableStream.h"
#include "shared/db/TotalsPartsSchema.h"
#include "shared/db/Transaction.h"
#include "shared/db/WriteLock.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSqlQuery>
#include <optional>

namespace qmk {

namespace {

// A DatabasePath value as a message may show it: any password taken out.
QString withoutPassword(const QString& value)
{
    // Turns "://ann:pw@host" into "://ann@host": the group keeps the part before the second colon.
    static const QRegularExpression uriPassword(QStringLiteral("(://[^/@:]*):[^@/]*@"));
    // Takes a quoted value up to its closing quote, spaces included, or a bare one up to the next
    // space. In a URI the bare form also swallows the parameters behind it, so "?password=x&a=b"
    // is shown as "?password=...".
    static const QRegularExpression keyword(QStringLiteral("password\\s*=\\s*('[^']*'|\\S*)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return QString(value)
        .replace(uriPassword, QStringLiteral("\\1@"))
        .replace(keyword, QStringLiteral("password=..."));
}

// The parser's messages speak of DatabasePath, which would not tell the reader which of the two
// databases is meant. The phrase is replaced by the side and its value, such as "The source ...";
// a message without the phrase passes unchanged.
DatabaseTarget parseSide(const QString& value, const QString& side)
{
    try {
        return DatabaseTarget::parse(value);
    } catch (const DatabaseError& e) {
        throw DatabaseError(QString::fromUtf8(e.what()).replace(
            QStringLiteral("The PostgreSQL database in DatabasePath"),
            QStringLiteral("The %1 %2").arg(side, withoutPassword(value))));
    }
}

} // namespace

namespace migration {

Migration::Migration(const QString& source, const QString& target, bool append,
                     const MigrationProgress& progress, StatementCancel* cancel)
    : m_source(parseSide(source, QStringLiteral("source"))),
      m_target(parseSide(target, QStringLiteral("target"))), m_append(append), m_progress(progress),
      m_cancel(cancel)
{
    m_result.source = m_source.display();
    m_result.target = m_target.display();
}

MigrationResult Migration::run()
{
    // A new SQLite file is written beside its place and appears only when complete.
    DatabaseTarget writeTo = m_target;
    if (m_target.engine == Engine::SQLite && !QFileInfo::exists(m_target.path)) {
        writeTo.path = m_target.path + QStringLiteral(".part");
        m_newFile = writeTo.path;
        removeNewFile();
        QFile file(m_newFile);
        if (!file.open(QIODevice::WriteOnly)) {
            throw DatabaseError(QStringLiteral("The print database %1 cannot be made: %2")
                                    .arg(m_result.target, file.errorString()));
        }
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    try {
        copy(writeTo);
    } catch (...) {
        removeNewFile();
        throw;
    }
    if (!m_newFile.isEmpty() && !QFile::rename(m_newFile, m_target.path)) {
        removeNewFile();
        throw DatabaseError(
            QStringLiteral("The print database %1 cannot be written.").arg(m_result.target));
    }
    return m_result;
}

void Migration::removeNewFile()
{
    if (!m_newFile.isEmpty()) {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            QFile::remove(m_newFile + QLatin1String(suffix));
        }
    }
}

void Migration::step(const QString& name, qint64 done, qint64 total)
{
    stopIfSignalled();
    if (m_progress) {
        m_progress(name, done, total);
    }
}

void Migration::copy(const DatabaseTarget& writeTo)
{
    ScopedConnection source(QStringLiteral("qmkmigrate-source"), m_source, true);
    const QSqlDatabase& src = source.database();
    checkPrintDatabase(src, m_result.source);
    ScopedConnection target(QStringLiteral("qmkmigrate-target"), writeTo);
    const QSqlDatabase& db = target.database();
    if (m_cancel) {
        m_cancel->watch(src);
        m_cancel->watch(db);
    }
    const Engine engine = engineOf(db);

    QStringList required = PrintDatabase::tableNames();
    if (engine == Engine::PostgreSQL) {
        required << QStringLiteral("tblSchemaVersion");
    }
    const int present = tablesPresent(db, required);
    if (present == 0 && engine == Engine::SQLite && m_newFile.isEmpty() &&
        QFileInfo(m_target.path).size() > 0) {
        throw DatabaseError(QStringLiteral("%1 is not a print database: its tables are"
                                           " missing.")
                                .arg(m_result.target));
    }
    if (present > 0) {
        checkPrintDatabase(db, m_result.target);
    }

    const ReadTransaction snapshot(src); // every table read in one snapshot
    SourceFigures figures;
    for (const CopiedTable& t : baseTables()) {
        figures.rows << rowCount(src, t.table);
        figures.total += figures.rows.last();
    }
    figures.months = readSums(src, recordMonths(QStringLiteral("tblPrintingData")));

    const bool empty = present == 0 || targetEmpty(db);
    if (!empty && !m_append) {
        throw DatabaseError(QStringLiteral("The print database %1 is not empty (%2"
                                           " records, %3 users); give --append to add"
                                           " to it. Nothing was written.")
                                .arg(m_result.target)
                                .arg(rowCount(db, QStringLiteral("tblPrintingData")))
                                .arg(rowCount(db, QStringLiteral("tblUserInfo"))));
    }
    if (present == 0 || (empty && schemaVersion(db) == 0)) {
        freshCopy(src, db, present == 0, figures);
    } else {
        appendCopy(src, db, figures);
    }
}

bool Migration::targetEmpty(const QSqlDatabase& db)
{
    for (const CopiedTable& t : baseTables()) {
        QSqlQuery q = runQuery(db, QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(t.table));
        if (q.next()) {
            return false;
        }
        checkQuery(q);
    }
    return true;
}

void Migration::holdOffWrites(const QSqlDatabase& db)
{
    if (engineOf(db) != Engine::PostgreSQL) {
        return;
    }
    // Room for the groupings and index builds of a large copy, for this transaction.
    QSqlQuery q(db);
    execText(q, QStringLiteral("SET LOCAL work_mem = '256MB'"));
    execText(q, QStringLiteral("SET LOCAL maintenance_work_mem = '512MB'"));
    runQuery(db, QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kWriteLockKey));
}

void Migration::commit(Transaction& transaction)
{
    stopIfSignalled();
    transaction.commit();
}

void Migration::stopIfSignalled() const
{
    if (m_cancel && m_cancel->stopSignal() != 0) {
        throw DatabaseError(QStringLiteral("Stopped by signal %1.").arg(m_cancel->stopSignal()));
    }
}

void Migration::freshCopy(const QSqlDatabase& src, const QSqlDatabase& db, bool makeSchema,
                          const SourceFigures& source)
{
    Transaction transaction(db);
    holdOffWrites(db);
    if (makeSchema) {
        createBaseSchema(db);
        m_result.schemaMade = true;
    }
    qint64 done = 0;
    // No triggers yet: the rows go in as they are, keys kept, and the upgrade steps make the
    // totals from them as they do for an old database.
    const QStringList indexes = dropIndexes(db, QStringLiteral("tblPrintingData"));
    for (const CopiedTable& t : baseSchemaTables()) {
        copyRows(src, db, t, t.table, done, source.total);
    }
    // The records' colour and paper wait for the columns the upgrade steps add.
    QSqlQuery q(db);
    execText(q, extensionStaging(engineOf(db)));
    qint64 extensionRows = 0;
    copyRows(src, db, extensionTable(), extensionTable().staging, extensionRows, source.rows.at(3));
    step(QStringLiteral("indexes"));
    for (const QString& sql : indexes) {
        execText(q, sql);
    }
    step(QStringLiteral("totals"));
    runSchemaSteps(db);
    {
        // The records' colour and paper go in without the cost totals' row triggers; those
        // totals are made again from the records once, grouped.
        SuspendedTriggers records(db, QStringLiteral("tblPrintingData"),
                                  {QLatin1String(kCostTotalsUpdateTrigger)});
        SuspendedTriggers sections(db, QLatin1String(kCostTotalsTable),
                                   {QLatin1String(kSectionCostInsertTrigger),
                                    QLatin1String(kSectionCostUpdateTrigger),
                                    QLatin1String(kSectionCostDeleteTrigger)});
        execText(q, fillExtension());
        for (const QString& sql : rebuildCostTotals()) {
            execText(q, sql);
        }
        sections.restore();
        records.restore();
    }
    copySideTables(src, db);
    m_result.sections = source.rows.at(0);
    m_result.users = source.rows.at(1);
    m_result.printers = source.rows.at(2);
    m_result.records = source.rows.at(3) - m_result.recordsLeftOut;
    if (engineOf(db) == Engine::PostgreSQL) {
        for (const QString& sql : moveSequences()) {
            runQuery(db, sql);
        }
        // Planner statistics for the new rows, for the first reports.
        execText(q, QStringLiteral("ANALYZE"));
    }
    step(QStringLiteral("checking"));
    CopyCheck(m_result, m_leftOut).verify(db, source);
    commit(transaction);
}

void Migration::copyRows(const QSqlDatabase& src, const QSqlDatabase& db, const CopiedTable& t,
                         const QString& into, qint64& done, qint64 total)
{
    step(t.step, done, total);
    // Records in the order of their identity, so that copies of one record come together
    // and all but the first are left out (an agent's resends, or a sample's).
    const bool records = t.nameColumn.isEmpty();
    const QString order =
        records ? QStringLiteral("dbDateTime, UserID, PrinterID, ComputerName, DocumentPages,"
                                 " SidesOfPaper, SheetsOfPaper, rowid")
                : t.columns.first();
    TableReader reader(src,
                       QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                           .arg(t.columns.join(QStringLiteral(", ")), t.table, order),
                       int(t.columns.size()));
    TableWriter writer(db, into, t.columns, t.integers);
    TableRow row, previous;
    while (reader.next(row)) {
        if (records && sameRecord(row, previous)) {
            leaveOut(row);
        } else {
            writer.add(row);
            if (records) {
                std::swap(row, previous);
            }
        }
        if (++done % 8192 == 0) {
            step(t.step, done, total);
        }
    }
    writer.finish();
    step(t.step, done, total);
}

void Migration::copySideTables(const QSqlDatabase& src, const QSqlDatabase& db)
{
    for (const CopiedTable& t : sideTables()) {
        qint64 rows = 0;
        copyRows(src, db, t, t.table, rows, rowCount(src, t.table));
    }
}

bool Migration::sameRecord(const TableRow& a, const TableRow& b)
{
    constexpr qsizetype kIdentity = 8; // rowid, then the seven columns of the identity
    if (a.size() < kIdentity || b.size() < kIdentity) {
        return false;
    }
    for (qsizetype i = 1; i < kIdentity; ++i) {
        if (i == 3 ? a.at(i).toLower() != b.at(i).toLower() : a.at(i) != b.at(i)) {
            return false;
        }
    }
    return true;
}

void Migration::leaveOut(const TableRow& record)
{
    Sums& s = m_leftOut[QString::fromUtf8(record.at(7).left(7))];
    s = {s.jobs + 1, s.pages + record.at(4).toLongLong(), s.sides + record.at(5).toLongLong(),
         s.sheets + record.at(6).toLongLong()};
    ++m_result.recordsLeftOut;
}

} // namespace migration

MigrationResult migratePrintDatabase(const QString& source, const QString& target, bool append,
                                     const MigrationProgress& progress, StatementCancel* cancel)
{
    migration::Migration job(source, target, append, progress, cancel);
    const QString targetName = DatabaseTarget::parse(target).display();
    try {
        return job.run();
    } catch (const DatabaseError& e) {
        const QString what = QString::fromUtf8(e.what());
        if (what.contains(QStringLiteral("Nothing was written"))) {
            throw;
        }
        throw DatabaseError(
            QStringLiteral("%1%2 Nothing was written to %3.")
                .arg(what, what.endsWith(u'.') ? QString() : QStringLiteral("."), targetName),
            e.transient());
    }
}

} // namespace qmk
