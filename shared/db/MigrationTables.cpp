#include "shared/db/MigrationTables.h"

#include "shared/db/DatabaseTarget.h"
#include "shared/db/Sql.h"

#include <QSqlQuery>
#include <tuple>

namespace qmk::migration {

namespace {

// The target's key for the source's key in column of the staged row s, through the map of
// table; keys without a row there (0 for none, -1 for deleted) stay as they are.
QString mapped(const QString& column, const QString& alias)
{
    return QStringLiteral("COALESCE(%1.TargetID, s.%2)").arg(alias, column);
}

// The PostgreSQL sequences of the keys: (the sequence as a function takes it, key column,
// table).
const std::tuple<const char*, const char*, const char*> kSequences[] = {
    {"'seqUserID'", "UserID", "tblUserInfo"},
    {"'seqPrinterID'", "PrinterID", "tblPrintingMachineInfo"},
    {"pg_get_serial_sequence('tblprintingdata', 'rowid')", "rowid", "tblPrintingData"},
};

// The sequence of a key column; empty for a key that has none.
QString sequenceOf(const QString& key)
{
    for (const auto& [sequence, column, table] : kSequences) {
        if (key == QLatin1String(column)) {
            return QString::fromLatin1(sequence);
        }
    }
    return {};
}

} // namespace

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
                       " INTEGER, SheetsOfPaper INTEGER, dbDateTime TEXT, ColorPages INTEGER,"
                       " MediaSize TEXT, PagesExact INTEGER, Dup INTEGER NOT NULL DEFAULT 0)")
            .arg(name, big),
        QStringLiteral("CREATE TEMPORARY TABLE %1 (rowid %2 NOT NULL PRIMARY KEY)")
            .arg(QLatin1String(kAddedRecords), big),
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
                 : engine == Engine::PostgreSQL && !sequenceOf(key).isEmpty()
                     ? QStringLiteral("nextval(%1)").arg(sequenceOf(key))
                     : QStringLiteral("(SELECT COALESCE(MAX(%1), 0) FROM %2) + ROW_NUMBER()"
                                      " OVER (ORDER BY s.%1)")
                           .arg(key, t.table)),
    };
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

QString addRecords(Engine engine, bool keep)
{
    const QString columns = QStringLiteral("UserID, PrinterID, ComputerName, DocumentPages,"
                                           " SidesOfPaper, SheetsOfPaper, dbDateTime, ColorPages,"
                                           " MediaSize, PagesExact") +
                            (keep ? QStringLiteral(", rowid") : QString());
    const QString user = mapped(QStringLiteral("UserID"), QStringLiteral("u"));
    const QString printer = mapped(QStringLiteral("PrinterID"), QStringLiteral("p"));
    QString select =
        QStringLiteral("SELECT %1, %2, s.ComputerName, s.DocumentPages, s.SidesOfPaper,"
                       " s.SheetsOfPaper, s.dbDateTime, s.ColorPages, s.MediaSize,"
                       " s.PagesExact%3 FROM tmpMigrateData AS s"
                       " LEFT JOIN %4 AS u ON u.SourceID = s.UserID"
                       " LEFT JOIN %5 AS p ON p.SourceID = s.PrinterID")
            .arg(user, printer, keep ? QStringLiteral(", s.rowid") : QString(),
                 keyMap(baseTables().at(1)), keyMap(baseTables().at(2)));
    // A record the target holds already stays out: on PostgreSQL its unique index keeps it out,
    // on SQLite (which has none) a lookup through the time stamp's index.
    if (engine == Engine::SQLite) {
        select += QStringLiteral(" WHERE NOT EXISTS (SELECT 1 FROM tblPrintingData AS t WHERE"
                                 " t.dbDateTime = s.dbDateTime AND t.UserID = %1 AND"
                                 " t.PrinterID = %2 AND t.ComputerName = s.ComputerName AND"
                                 " t.DocumentPages = s.DocumentPages AND t.SidesOfPaper ="
                                 " s.SidesOfPaper AND t.SheetsOfPaper = s.SheetsOfPaper)")
                      .arg(user, printer);
    }
    const QString insert =
        QStringLiteral("INSERT INTO tblPrintingData (%1) %2 ORDER BY s.rowid").arg(columns, select);
    if (engine == Engine::SQLite) {
        return insert;
    }
    // The row numbers of the records added, for what the merge reads of them afterwards: other
    // writers add records beside them.
    return QStringLiteral("WITH added AS (%1 ON CONFLICT (dbDateTime, UserID, PrinterID,"
                          " ComputerName, DocumentPages, SidesOfPaper, SheetsOfPaper) DO NOTHING"
                          " RETURNING rowid) INSERT INTO %2 (rowid) SELECT rowid FROM added")
        .arg(insert, QLatin1String(kAddedRecords));
}

QString addedRecords(Engine engine)
{
    return engine == Engine::SQLite ? QStringLiteral("s.rowid > :rowid")
                                    : QStringLiteral("s.rowid IN (SELECT rowid FROM %1)")
                                          .arg(QLatin1String(kAddedRecords));
}

const QStringList& moveSequences()
{
    static const QStringList statements = [] {
        QStringList out;
        for (const auto& [sequence, column, table] : kSequences) {
            out << QStringLiteral("SELECT setval(%1, (SELECT COALESCE(MAX(%2), 0) + 1 FROM %3),"
                                  " false)")
                       .arg(sequenceOf(QLatin1String(column)), QLatin1String(column),
                            QLatin1String(table));
        }
        return out;
    }();
    return statements;
}

const QStringList& advanceKeySequences()
{
    static const QStringList statements = [] {
        QStringList out;
        for (const auto& [sequence, column, table] : kSequences) {
            if (QLatin1String(column) == u"rowid") {
                continue;
            }
            // The value nextval takes is given back (false: the next call returns it), so that
            // this leaves no gap.
            out << QStringLiteral("SELECT setval(%1, GREATEST(nextval(%1), (SELECT"
                                  " COALESCE(MAX(%2), 0) + 1 FROM %3)), false)")
                       .arg(sequenceOf(QLatin1String(column)), QLatin1String(column),
                            QLatin1String(table));
        }
        return out;
    }();
    return statements;
}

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

// Month, jobs and the three sums of records of table (with where), grouped by month.
QString recordMonths(const QString& table, const QString& where)
{
    return QStringLiteral("SELECT substr(dbDateTime, 1, 7), COUNT(*), SUM(DocumentPages),"
                          " SUM(SidesOfPaper), SUM(SheetsOfPaper) FROM %1%2 GROUP BY"
                          " substr(dbDateTime, 1, 7)")
        .arg(table, where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where);
}

MonthSums readSums(const QSqlDatabase& db, const QString& sql,
                   std::initializer_list<std::pair<QString, QVariant>> values)
{
    MonthSums out;
    QSqlQuery q = runQuery(db, sql, values);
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
        t = t + s;
    }
    return t;
}

MonthSums difference(const MonthSums& a, const MonthSums& b)
{
    MonthSums out = a;
    for (auto it = b.cbegin(); it != b.cend(); ++it) {
        out[it.key()] = out.value(it.key()) - *it;
    }
    return out;
}

QString describe(const Sums& s)
{
    return QStringLiteral("%1 records, %2 pages, %3 sides, %4 sheets")
        .arg(s.jobs)
        .arg(s.pages)
        .arg(s.sides)
        .arg(s.sheets);
}

bool allZero(const QList<qint64>& rowCounts)
{
    return std::all_of(rowCounts.cbegin(), rowCounts.cend(), [](qint64 n) { return n == 0; });
}

qint64 rowCount(const QSqlDatabase& db, const QString& table)
{
    QSqlQuery q = runQuery(db, QStringLiteral("SELECT COUNT(*) FROM ") + table);
    return q.next() ? q.value(0).toLongLong() : 0;
}

} // namespace qmk::migration
