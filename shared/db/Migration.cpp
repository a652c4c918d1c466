#include "shared/db/Migration.h"

#include "shared/db/Connection.h"
#include "shared/db/DatabaseError.h"
#include "shared/db/DatabaseFile.h"
#include "shared/db/MonthTotalsSchema.h"
#include "shared/db/PrintDatabase.h"
#include "shared/db/ReadTransaction.h"
#include "shared/db/SchemaUpgrades.h"
#include "shared/db/Sql.h"
#include "shared/db/StatementCancel.h"
#include "shared/db/TableStream.h"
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

// One of the four tables a print database holds, as the copy moves it.
struct CopiedTable {
    QString table;
    QString step;        // how progress names it
    QStringList columns; // the key first
    QStringList integers;
    QString staging;    // the temporary table an appended copy goes through
    QString nameColumn; // what rows of the two sides are matched by when appending
};

const QList<CopiedTable>& baseTables()
{
    static const QList<CopiedTable> tables{
        {QStringLiteral("tblSectionInfo"),
         QStringLiteral("sections"),
         {QStringLiteral("SectionID"), QStringLiteral("SectionName"),
          QStringLiteral("ParentSectionID"), QStringLiteral("SectionLevel"),
          QStringLiteral("SectionFullName")},
         {QStringLiteral("SectionID"), QStringLiteral("ParentSectionID"),
          QStringLiteral("SectionLevel")},
         QStringLiteral("tmpMigrateSections"),
         QStringLiteral("SectionFullName")},
        {QStringLiteral("tblUserInfo"),
         QStringLiteral("users"),
         {QStringLiteral("UserID"), QStringLiteral("UserName"), QStringLiteral("SectionID"),
          QStringLiteral("UserRealName"), QStringLiteral("TargetLevelID"),
          QStringLiteral("TargetLevelName")},
         {QStringLiteral("UserID"), QStringLiteral("SectionID"), QStringLiteral("TargetLevelID")},
         QStringLiteral("tmpMigrateUsers"),
         QStringLiteral("UserName")},
        {QStringLiteral("tblPrintingMachineInfo"),
         QStringLiteral("printers"),
         {QStringLiteral("PrinterID"), QStringLiteral("PrinterName"),
          QStringLiteral("ParentPrinterID"), QStringLiteral("GroupPrinterID"),
          QStringLiteral("CommonPrinterName")},
         {QStringLiteral("PrinterID"), QStringLiteral("ParentPrinterID"),
          QStringLiteral("GroupPrinterID")},
         QStringLiteral("tmpMigratePrinters"),
         QStringLiteral("PrinterName")},
        {QStringLiteral("tblPrintingData"),
         QStringLiteral("records"),
         {QStringLiteral("rowid"), QStringLiteral("UserID"), QStringLiteral("PrinterID"),
          QStringLiteral("ComputerName"), QStringLiteral("DocumentPages"),
          QStringLiteral("SidesOfPaper"), QStringLiteral("SheetsOfPaper"),
          QStringLiteral("dbDateTime")},
         {QStringLiteral("rowid"), QStringLiteral("UserID"), QStringLiteral("PrinterID"),
          QStringLiteral("DocumentPages"), QStringLiteral("SidesOfPaper"),
          QStringLiteral("SheetsOfPaper")},
         QStringLiteral("tmpMigrateData"),
         QString()},
    };
    return tables;
}

// The staging tables' definitions: names compare as the print database's do.
QStringList stagingTables(Engine engine)
{
    const QString name =
        engine == Engine::SQLite ? QStringLiteral("TEXT COLLATE NOCASE") : QStringLiteral("CITEXT");
    const QString big =
        engine == Engine::SQLite ? QStringLiteral("INTEGER") : QStringLiteral("BIGINT");
    return {
        QStringLiteral("CREATE TEMPORARY TABLE tmpMigrateSections (SectionID INTEGER NOT NULL,"
                       " SectionName TEXT, ParentSectionID INTEGER, SectionLevel INTEGER,"
                       " SectionFullName TEXT)"),
        QStringLiteral("CREATE TEMPORARY TABLE tmpMigrateUsers (UserID INTEGER NOT NULL,"
                       " UserName %1, SectionID INTEGER, UserRealName TEXT, TargetLevelID"
                       " INTEGER, TargetLevelName TEXT)")
            .arg(name),
        QStringLiteral("CREATE TEMPORARY TABLE tmpMigratePrinters (PrinterID INTEGER NOT NULL,"
                       " PrinterName %1, ParentPrinterID INTEGER, GroupPrinterID INTEGER,"
                       " CommonPrinterName %1)")
            .arg(name),
        QStringLiteral("CREATE TEMPORARY TABLE tmpMigrateData (rowid %2 NOT NULL, UserID INTEGER,"
                       " PrinterID INTEGER, ComputerName %1, DocumentPages INTEGER, SidesOfPaper"
                       " INTEGER, SheetsOfPaper INTEGER, dbDateTime TEXT, Dup INTEGER NOT NULL"
                       " DEFAULT 0)")
            .arg(name, big),
    };
}

// The key a source row of a staging table gets in the target (New: a row of its own).
QString keyMap(const CopiedTable& t)
{
    return t.staging + QStringLiteral("Map");
}

// Matches the staged rows of t with the target's and gives the others new keys (into an empty
// target, keep: their own).
QStringList mapKeys(const CopiedTable& t, Engine engine, bool keep)
{
    const QString key = t.columns.first();
    const QString big =
        engine == Engine::SQLite ? QStringLiteral("INTEGER") : QStringLiteral("BIGINT");
    // Deleted sections are never matched: their names are all "delete".
    const QString live = t.table == u"tblSectionInfo"
                             ? QStringLiteral(" AND t.ParentSectionID <> -1 AND"
                                              " s.ParentSectionID <> -1")
                             : QString();
    return {
        QStringLiteral("CREATE TEMPORARY TABLE %1 (SourceID %2 NOT NULL PRIMARY KEY,"
                       " TargetID %2 NOT NULL, New INTEGER NOT NULL)")
            .arg(keyMap(t), big),
        QStringLiteral("INSERT INTO %1 (SourceID, TargetID, New) SELECT s.%2, MIN(t.%2), 0"
                       " FROM %3 AS s JOIN %4 AS t ON t.%5 = s.%5%6 GROUP BY s.%2")
            .arg(keyMap(t), key, t.staging, t.table, t.nameColumn, live),
        QStringLiteral("INSERT INTO %1 (SourceID, TargetID, New) SELECT s.%2, %5, 1"
                       " FROM %3 AS s WHERE s.%2 NOT IN (SELECT SourceID FROM %1)")
            .arg(keyMap(t), key, t.staging,
                 keep ? QStringLiteral("s.") + key
                      : QStringLiteral("(SELECT COALESCE(MAX(%1), 0) FROM %2) + ROW_NUMBER()"
                                       " OVER (ORDER BY s.%1)")
                            .arg(key, t.table)),
    };
}

// The target's key for the source's key in column of the staged row s, through the map of
// table; keys without a row there (0 for none, -1 for deleted) stay as they are.
QString mapped(const QString& column, const QString& alias)
{
    return QStringLiteral("COALESCE(%1.TargetID, s.%2)").arg(alias, column);
}

// Adds the staged rows that got keys of their own, with their references mapped.
QString addNewRows(const CopiedTable& t)
{
    const CopiedTable& sections = baseTables().at(0);
    const CopiedTable& printers = baseTables().at(2);
    QStringList values{QStringLiteral("m.TargetID")};
    QString joins;
    const auto join = [&](const QString& alias, const CopiedTable& map, const QString& column) {
        joins += QStringLiteral(" LEFT JOIN %1 AS %2 ON %2.SourceID = s.%3")
                     .arg(keyMap(map), alias, column);
        return mapped(column, alias);
    };
    for (const QString& c : t.columns.mid(1)) {
        if (c == u"ParentSectionID" || c == u"SectionID" || c == u"TargetLevelID") {
            values << join(QStringLiteral("r") + QString::number(values.size()), sections, c);
        } else if (c == u"ParentPrinterID" || c == u"GroupPrinterID") {
            values << join(QStringLiteral("r") + QString::number(values.size()), printers, c);
        } else {
            values << QStringLiteral("s.") + c;
        }
    }
    return QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4 AS s JOIN %5 AS m ON"
                          " m.SourceID = s.%6 AND m.New = 1%7 ORDER BY m.TargetID")
        .arg(t.table, t.columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")),
             t.staging, keyMap(t), t.columns.first(), joins);
}

// The same record in every column: the identity a resent record is known by.
QString sameRecordIn(const QString& a, const QString& b)
{
    QStringList parts;
    for (const char* c : {"dbDateTime", "UserID", "PrinterID", "ComputerName", "DocumentPages",
                          "SidesOfPaper", "SheetsOfPaper"}) {
        parts << QStringLiteral("%1.%3 = %2.%3").arg(a, b, QLatin1String(c));
    }
    return parts.join(QStringLiteral(" AND "));
}

// The staged records with the target's keys, those already in the target marked, and the others
// added.
QStringList addRecords(const CopiedTable& users, const CopiedTable& printers, bool keep)
{
    const QString columns = QStringLiteral("UserID, PrinterID, ComputerName, DocumentPages,"
                                           " SidesOfPaper, SheetsOfPaper, dbDateTime") +
                            (keep ? QStringLiteral(", rowid") : QString());
    const QString remap =
        QStringLiteral("UPDATE tmpMigrateData SET %1 = (SELECT TargetID FROM %2 WHERE SourceID ="
                       " tmpMigrateData.%1) WHERE %1 IN (SELECT SourceID FROM %2)");
    return {
        remap.arg(QStringLiteral("UserID"), keyMap(users)),
        remap.arg(QStringLiteral("PrinterID"), keyMap(printers)),
        QStringLiteral("UPDATE tmpMigrateData SET Dup = 1 WHERE EXISTS (SELECT 1 FROM"
                       " tblPrintingData AS t WHERE %1)")
            .arg(sameRecordIn(QStringLiteral("t"), QStringLiteral("tmpMigrateData"))),
        QStringLiteral("INSERT INTO tblPrintingData (%1) SELECT %1 FROM tmpMigrateData WHERE"
                       " Dup = 0 ORDER BY rowid")
            .arg(columns),
    };
}

// The next key of each PostgreSQL sequence past the largest key of its column.
const QStringList kMoveSequences{
    QStringLiteral("SELECT setval('seqUserID', (SELECT COALESCE(MAX(UserID), 0) + 1 FROM"
                   " tblUserInfo), false)"),
    QStringLiteral("SELECT setval('seqPrinterID', (SELECT COALESCE(MAX(PrinterID), 0) + 1 FROM"
                   " tblPrintingMachineInfo), false)"),
    QStringLiteral("SELECT setval(pg_get_serial_sequence('tblprintingdata', 'rowid'), (SELECT"
                   " COALESCE(MAX(rowid), 0) + 1 FROM tblPrintingData), false)"),
};

// Drops the indexes of table that no constraint needs and returns the statements that make them
// again: a table filled from empty is indexed faster afterwards than row by row.
QStringList dropIndexes(const QSqlDatabase& db, const QString& table)
{
    const bool sqlite = engineOf(db) == Engine::SQLite;
    QSqlQuery q = runQuery(
        db,
        sqlite ? QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND"
                                " tbl_name = :table AND sql IS NOT NULL")
               : QStringLiteral("SELECT indexname, indexdef FROM pg_indexes WHERE schemaname ="
                                " current_schema() AND tablename = lower(:table) AND"
                                " indexname NOT IN (SELECT conname FROM pg_constraint WHERE"
                                " conrelid = lower(:table)::regclass)"),
        {{QStringLiteral(":table"), table}});
    QStringList names, make;
    while (q.next()) {
        names << q.value(0).toString();
        make << q.value(1).toString();
    }
    checkQuery(q);
    QSqlQuery drop(db);
    for (const QString& name : names) {
        execText(drop, QStringLiteral("DROP INDEX %1").arg(name));
    }
    return make;
}

// Jobs and the three sums of a month (or of every month).
struct Sums {
    qint64 jobs = 0, pages = 0, sides = 0, sheets = 0;
    bool operator==(const Sums&) const = default;
};
using MonthSums = QMap<QString, Sums>;

// Month, jobs and the three sums of records of table (with where), grouped by month.
QString recordMonths(const QString& table, const QString& where = {})
{
    return QStringLiteral("SELECT substr(dbDateTime, 1, 7), COUNT(*), SUM(DocumentPages),"
                          " SUM(SidesOfPaper), SUM(SheetsOfPaper) FROM %1%2 GROUP BY"
                          " substr(dbDateTime, 1, 7)")
        .arg(table, where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where);
}

MonthSums readSums(const QSqlDatabase& db, const QString& sql)
{
    MonthSums out;
    QSqlQuery q = runQuery(db, sql);
    while (q.next()) {
        out[q.value(0).toString()] = {q.value(1).toLongLong(), q.value(2).toLongLong(),
                                      q.value(3).toLongLong(), q.value(4).toLongLong()};
    }
    checkQuery(q);
    return out;
}

Sums sumOf(const MonthSums& months)
{
    Sums t;
    for (const Sums& s : months) {
        t = {t.jobs + s.jobs, t.pages + s.pages, t.sides + s.sides, t.sheets + s.sheets};
    }
    return t;
}

QString describe(const Sums& s)
{
    return QStringLiteral("%1 records, %2 pages, %3 sides, %4 sheets")
        .arg(s.jobs)
        .arg(s.pages)
        .arg(s.sides)
        .arg(s.sheets);
}

bool empty(const QList<qint64>& rowCounts)
{
    return std::all_of(rowCounts.cbegin(), rowCounts.cend(), [](qint64 n) { return n == 0; });
}

qint64 rowCount(const QSqlDatabase& db, const QString& table)
{
    QSqlQuery q = runQuery(db, QStringLiteral("SELECT COUNT(*) FROM ") + table);
    return q.next() ? q.value(0).toLongLong() : 0;
}

// A DatabasePath value as a message may show it: any password taken out.
QString withoutPassword(const QString& value)
{
    static const QRegularExpression uriPassword(QStringLiteral("(://[^/@:]*):[^@/]*@"));
    static const QRegularExpression keyword(QStringLiteral("password\\s*=\\s*('[^']*'|\\S*)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return QString(value)
        .replace(uriPassword, QStringLiteral("\\1@"))
        .replace(keyword, QStringLiteral("password=..."));
}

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

class Migration {
public:
    Migration(const QString& source, const QString& target, bool append,
              const MigrationProgress& progress, StatementCancel* cancel)
        : m_source(parseSide(source, QStringLiteral("source"))),
          m_target(parseSide(target, QStringLiteral("target"))), m_append(append),
          m_progress(progress), m_cancel(cancel)
    {
        m_result.source = m_source.display();
        m_result.target = m_target.display();
    }

    MigrationResult run()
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

private:
    void removeNewFile()
    {
        if (!m_newFile.isEmpty()) {
            for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
                QFile::remove(m_newFile + QLatin1String(suffix));
            }
        }
    }

    void step(const QString& name, qint64 done = 0, qint64 total = 0)
    {
        if (m_progress) {
            m_progress(name, done, total);
        }
    }

    void copy(const DatabaseTarget& writeTo)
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

        Transaction transaction(db);
        if (engine == Engine::PostgreSQL) {
            // Room for the groupings and index builds of a large copy, for this transaction.
            QSqlQuery q(db);
            execText(q, QStringLiteral("SET LOCAL work_mem = '256MB'"));
            execText(q, QStringLiteral("SET LOCAL maintenance_work_mem = '512MB'"));
            // The collection servers' writes wait (or fail, and their agents retry) until the
            // copy is committed.
            runQuery(db, QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kWriteLockKey));
        }
        const ReadTransaction snapshot(src); // every table read in one snapshot

        QList<qint64> sourceRows;
        qint64 total = 0;
        for (const CopiedTable& t : baseTables()) {
            sourceRows << rowCount(src, t.table);
            total += sourceRows.last();
        }
        const MonthSums sourceMonths =
            readSums(src, recordMonths(QStringLiteral("tblPrintingData")));

        QList<qint64> before;
        MonthSums beforeMonths;
        if (present == 0) {
            createBaseSchema(db);
            m_result.schemaMade = true;
            before = {0, 0, 0, 0};
        } else {
            for (const CopiedTable& t : baseTables()) {
                before << rowCount(db, t.table);
            }
            const bool empty =
                std::all_of(before.cbegin(), before.cend(), [](qint64 n) { return n == 0; });
            if (!empty && !m_append) {
                throw DatabaseError(QStringLiteral("The print database %1 is not empty (%2"
                                                   " records, %3 users); give --append to add"
                                                   " to it. Nothing was written.")
                                        .arg(m_result.target)
                                        .arg(before.at(3))
                                        .arg(before.at(1)));
            }
            beforeMonths = readSums(db, recordMonths(QStringLiteral("tblPrintingData")));
        }

        qint64 done = 0;
        if (schemaVersion(db) == 0 &&
            std::all_of(before.cbegin(), before.cend(), [](qint64 n) { return n == 0; })) {
            // No triggers yet: the rows go in as they are, keys kept, and the upgrade steps
            // make the totals from them as they do for an old database.
            const QStringList indexes = dropIndexes(db, QStringLiteral("tblPrintingData"));
            for (const CopiedTable& t : baseTables()) {
                copyRows(src, db, t, t.table, done, total);
            }
            step(QStringLiteral("indexes"));
            QSqlQuery q(db);
            for (const QString& sql : indexes) {
                execText(q, sql);
            }
            step(QStringLiteral("totals"));
            runSchemaSteps(db);
            m_result.sections = sourceRows.at(0);
            m_result.users = sourceRows.at(1);
            m_result.printers = sourceRows.at(2);
            m_result.records = sourceRows.at(3) - m_result.recordsLeftOut;
        } else {
            runSchemaSteps(db);
            append(src, db, done, total, empty(before));
        }
        if (engine == Engine::PostgreSQL) {
            for (const QString& sql : kMoveSequences) {
                runQuery(db, sql);
            }
            // Planner statistics for the new rows, for the first reports.
            QSqlQuery q(db);
            execText(q, QStringLiteral("ANALYZE"));
        }
        step(QStringLiteral("checking"));
        verify(db, sourceRows, before, sourceMonths, beforeMonths);
        transaction.commit();
    }

    void copyRows(const QSqlDatabase& src, const QSqlDatabase& db, const CopiedTable& t,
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

    // Two rows of the print data (as copyRows reads them) that are the same record: the same in
    // every column but the row number, the computer's name without regard to ASCII letter case.
    static bool sameRecord(const TableRow& a, const TableRow& b)
    {
        if (a.size() != b.size()) {
            return false;
        }
        for (qsizetype i = 1; i < a.size(); ++i) {
            if (i == 3 ? a.at(i).toLower() != b.at(i).toLower() : a.at(i) != b.at(i)) {
                return false;
            }
        }
        return true;
    }

    void leaveOut(const TableRow& record)
    {
        Sums& s = m_leftOut[QString::fromUtf8(record.at(7).left(7))];
        s = {s.jobs + 1, s.pages + record.at(4).toLongLong(), s.sides + record.at(5).toLongLong(),
             s.sheets + record.at(6).toLongLong()};
        ++m_result.recordsLeftOut;
    }

    // Adds the source's rows to a target that may hold rows: through staging tables, mapping
    // keys; the print data's triggers keep the totals as for the server's records.
    void append(const QSqlDatabase& src, const QSqlDatabase& db, qint64& done, qint64 total,
                bool keep)
    {
        const Engine engine = engineOf(db);
        QSqlQuery q(db);
        for (const QString& sql : stagingTables(engine)) {
            execText(q, sql);
        }
        for (const CopiedTable& t : baseTables()) {
            copyRows(src, db, t, t.staging, done, total);
        }
        step(QStringLiteral("totals"));
        const QList<CopiedTable>& t = baseTables();
        for (int i = 0; i < 3; ++i) {
            for (const QString& sql : mapKeys(t.at(i), engine, keep)) {
                execText(q, sql);
            }
            execText(q, addNewRows(t.at(i)));
        }
        const QStringList records = addRecords(t.at(1), t.at(2), keep);
        for (const QString& sql : records) {
            execText(q, sql);
        }
        m_result.records = q.numRowsAffected();
        const auto added = [&](const CopiedTable& table) {
            QSqlQuery n = runQuery(
                db, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE New = 1").arg(keyMap(table)));
            return n.next() ? n.value(0).toLongLong() : 0;
        };
        m_result.sections = added(t.at(0));
        m_result.users = added(t.at(1));
        m_result.printers = added(t.at(2));
        const MonthSums dups =
            readSums(db, recordMonths(QStringLiteral("tmpMigrateData"), QStringLiteral("Dup = 1")));
        for (auto it = dups.cbegin(); it != dups.cend(); ++it) {
            Sums& s = m_leftOut[it.key()];
            s = {s.jobs + it->jobs, s.pages + it->pages, s.sides + it->sides,
                 s.sheets + it->sheets};
        }
        m_result.recordsLeftOut += sumOf(dups).jobs;
        for (const CopiedTable& table : t) {
            execText(q, QStringLiteral("DROP TABLE ") + table.staging);
            if (!table.nameColumn.isEmpty()) {
                execText(q, QStringLiteral("DROP TABLE ") + keyMap(table));
            }
        }
    }

    // Compares both sides in the target's transaction: a difference fails the copy.
    void verify(const QSqlDatabase& db, const QList<qint64>& sourceRows,
                const QList<qint64>& before, const MonthSums& sourceMonths,
                const MonthSums& beforeMonths)
    {
        const QList<qint64> added{m_result.sections, m_result.users, m_result.printers,
                                  m_result.records};
        for (int i = 0; i < baseTables().size(); ++i) {
            const qint64 after = rowCount(db, baseTables().at(i).table);
            if (after != before.at(i) + added.at(i) ||
                (i == 3 && added.at(i) + m_result.recordsLeftOut != sourceRows.at(i))) {
                throw mismatch(QStringLiteral("%1 rows of %2 there, %3 here")
                                   .arg(sourceRows.at(i))
                                   .arg(baseTables().at(i).table)
                                   .arg(after - before.at(i)));
            }
        }
        const MonthSums afterMonths = readSums(db, recordMonths(QStringLiteral("tblPrintingData")));
        QStringList months = sourceMonths.keys() + afterMonths.keys();
        months.removeDuplicates();
        for (const QString& month : months) {
            const Sums a = afterMonths.value(month), b = beforeMonths.value(month),
                       l = m_leftOut.value(month);
            const Sums gained{a.jobs - b.jobs + l.jobs, a.pages - b.pages + l.pages,
                              a.sides - b.sides + l.sides, a.sheets - b.sheets + l.sheets};
            if (!(gained == sourceMonths.value(month))) {
                throw mismatch(
                    QStringLiteral("%1: %2 there, %3 here")
                        .arg(month, describe(sourceMonths.value(month)), describe(gained)));
            }
        }
        m_result.months = int(sourceMonths.size());
        // The totals the triggers keep, against the fresh grouping.
        for (const QString& table : monthTotalsTables()) {
            if (readSums(db, QStringLiteral("SELECT Month, SUM(Jobs), SUM(DocumentPages),"
                                            " SUM(SidesOfPaper), SUM(SheetsOfPaper) FROM %1"
                                            " GROUP BY Month")
                                 .arg(table)) != afterMonths) {
                throw mismatch(QStringLiteral("the month totals in %1 are not exact").arg(table));
            }
        }
        for (const auto& [table, monthTable] : keyTotalsTables()) {
            const MonthSums kept =
                readSums(db, QStringLiteral("SELECT 'all', SUM(Jobs), SUM(DocumentPages),"
                                            " SUM(SidesOfPaper), SUM(SheetsOfPaper) FROM %1")
                                 .arg(table));
            if (!(kept.value(QStringLiteral("all")) == sumOf(afterMonths))) {
                throw mismatch(QStringLiteral("the totals in %1 are not exact").arg(table));
            }
        }
    }

    DatabaseError mismatch(const QString& what) const
    {
        return DatabaseError(QStringLiteral("The copy in %1 does not agree with %2 (%3). Nothing"
                                            " was written.")
                                 .arg(m_result.target, m_result.source, what));
    }

    DatabaseTarget m_source, m_target;
    bool m_append;
    MigrationProgress m_progress;
    StatementCancel* m_cancel;
    MigrationResult m_result;
    MonthSums m_leftOut; // records left out, by month
    QString m_newFile;
};

} // namespace

MigrationResult migratePrintDatabase(const QString& source, const QString& target, bool append,
                                     const MigrationProgress& progress, StatementCancel* cancel)
{
    Migration migration(source, target, append, progress, cancel);
    const QString targetName = DatabaseTarget::parse(target).display();
    try {
        return migration.run();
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
