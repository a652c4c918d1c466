#include "shared/db/MonthTotalsSchema.h"

#include "shared/db/DatabaseTarget.h"

namespace qmk {

namespace {

// One totals table: its name, its key columns (month included) and the print data expression of
// each key column.
struct TotalsTable {
    QString name;
    // Columns must be separated by exactly a comma and a space, and the month column must begin
    // with "Month ": keyTables() splits and filters this text on those marks.
    QString keyDefinition; // column definitions of the key, as on SQLite
    // Must name the same columns as keyDefinition, since they become both the PRIMARY KEY and the
    // ON CONFLICT target of the upsert.
    QStringList keys;      // key column names, in primary key order
};

QString keyValue(const QString& key, const QString& row)
{
    return totalsKeyValue(key, row);
}

} // namespace

QString totalsKeyValue(const QString& key, const QString& row)
{
    return key == u"Month" ? QStringLiteral("substr(%1.dbDateTime, 1, 7)").arg(row)
                           : row + u'.' + key;
}

namespace {

// A table added here gets its month table, its key table, both fills and its trigger statements
// without further code. Databases already past the upgrade step would not receive it, because the
// steps run once per version.
const QList<TotalsTable>& tables()
{
    static const QList<TotalsTable> list{
        {QStringLiteral("tblMonthUser"),
         QStringLiteral("Month TEXT NOT NULL, UserID INTEGER NOT NULL"),
         {QStringLiteral("Month"), QStringLiteral("UserID")}},
        {QStringLiteral("tblMonthPrinter"),
         QStringLiteral("Month TEXT NOT NULL, PrinterID INTEGER NOT NULL"),
         {QStringLiteral("Month"), QStringLiteral("PrinterID")}},
        {QStringLiteral("tblMonthComputer"),
         QStringLiteral("Month TEXT NOT NULL, ComputerName TEXT COLLATE NOCASE NOT NULL"),
         {QStringLiteral("Month"), QStringLiteral("ComputerName")}},
        // Keyed by printer first: one printer's (or group's) users over a range of months.
        {QStringLiteral("tblMonthUserPrinter"),
         QStringLiteral("PrinterID INTEGER NOT NULL, Month TEXT NOT NULL, UserID INTEGER NOT NULL"),
         {QStringLiteral("PrinterID"), QStringLiteral("Month"), QStringLiteral("UserID")}},
    };
    return list;
}

// The key's column definitions on the engine: PostgreSQL has citext for a NOCASE column.
QString keyDefinition(const QString& definition, Engine engine)
{
    if (engine == Engine::SQLite) {
        return definition;
    }
    // replace() changes the string it is called on, hence the copy of the const definition.
    return QString(definition)
        .replace(QStringLiteral("TEXT COLLATE NOCASE"), QStringLiteral("CITEXT"));
}

// The statements that keep a totals table exact: an upsert on insert, a subtraction (and the
// removal of a row that no longer counts) on delete.
void keepExact(const QString& name, const QStringList& keys, Engine engine, QStringList* onInsert,
               QStringList* onDelete)
{
    // The upsert starts a key at one job, or adds to the row that ON CONFLICT finds by its primary
    // key.
    const QString keyList = keys.join(QStringLiteral(", "));
    QStringList values, match;
    for (const QString& k : keys) {
        values << keyValue(k, QStringLiteral("NEW"));
        // The bare name on the left is the totals table's column, the right side the deleted row's
        // value, for example UserID = OLD.UserID.
        match << k + QStringLiteral(" = ") + keyValue(k, QStringLiteral("OLD"));
    }
    const QString stored = storedColumnPrefix(name, engine);
    *onInsert << QStringLiteral(
                     "INSERT INTO %1 (%2, Jobs, DocumentPages, SidesOfPaper, SheetsOfPaper)"
                     " VALUES (%3, 1, NEW.DocumentPages, NEW.SidesOfPaper, NEW.SheetsOfPaper)"
                     " ON CONFLICT (%2) DO UPDATE SET Jobs = %4Jobs + 1,"
                     " DocumentPages = %4DocumentPages + excluded.DocumentPages,"
                     " SidesOfPaper = %4SidesOfPaper + excluded.SidesOfPaper,"
                     " SheetsOfPaper = %4SheetsOfPaper + excluded.SheetsOfPaper;")
                     .arg(name, keyList, values.join(QStringLiteral(", ")), stored);
    // Both delete statements use this condition, and their order matters: the UPDATE subtracts
    // first, then the DELETE tests the result. A key with one job drops to 0 and its row goes; one
    // with three drops to 2 and stays.
    const QString where = match.join(QStringLiteral(" AND "));
    *onDelete << QStringLiteral("UPDATE %1 SET Jobs = Jobs - 1,"
                                " DocumentPages = DocumentPages - OLD.DocumentPages,"
                                " SidesOfPaper = SidesOfPaper - OLD.SidesOfPaper,"
                                " SheetsOfPaper = SheetsOfPaper - OLD.SheetsOfPaper WHERE %2;")
                     .arg(name, where)
              << QStringLiteral("DELETE FROM %1 WHERE %2 AND Jobs <= 0;").arg(name, where);
}

QString createTable(const QString& name, const QString& definition, const QStringList& keys,
                    Engine engine)
{
    const bool sqlite = engine == Engine::SQLite;
    // The primary key follows the order of keys, which decides the ranges it can search. On
    // SQLite, WITHOUT ROWID stores the rows in that key itself, with no separate index.
    return QStringLiteral("CREATE TABLE %1 (%2, Jobs %4 NOT NULL,"
                          " DocumentPages %4 NOT NULL, SidesOfPaper %4 NOT NULL,"
                          " SheetsOfPaper %4 NOT NULL, PRIMARY KEY (%3))%5")
        .arg(name, keyDefinition(definition, engine), keys.join(QStringLiteral(", ")),
             sqlite ? QStringLiteral("INTEGER") : QStringLiteral("BIGINT"),
             sqlite ? QStringLiteral(" WITHOUT ROWID") : QString());
}

// The insert and delete triggers on the print data that run onInsert and onDelete.
QStringList triggers(const QString& insertName, const QString& deleteName,
                     const QStringList& onInsert, const QStringList& onDelete, Engine engine)
{
    // Both events are AFTER, which rowTrigger relies on for PostgreSQL, where its function returns
    // NULL.
    return rowTrigger(engine, insertName, QStringLiteral("AFTER INSERT ON tblPrintingData"),
                      QString(), onInsert) +
           rowTrigger(engine, deleteName, QStringLiteral("AFTER DELETE ON tblPrintingData"),
                      QString(), onDelete);
}

// The bodies for all the tables gather in onInsert and onDelete, so a single pair of triggers
// serves them. The triggers are added last because their statements name every totals table, which
// must exist by the time they fire.
QStringList build(Engine engine)
{
    QStringList out;
    QStringList onInsert, onDelete;
    for (const TotalsTable& t : tables()) {
        const QString keys = t.keys.join(QStringLiteral(", "));
        out << createTable(t.name, t.keyDefinition, t.keys, engine);
        QStringList fillKeys;
        for (const QString& k : t.keys) {
            fillKeys << keyValue(k, QStringLiteral("tblPrintingData"));
        }
        // Grouping repeats the key expressions instead of the column names, since tblPrintingData
        // has no Month column of its own. An empty print data table yields no groups, so no rows
        // are written.
        out << QStringLiteral(
                   "INSERT INTO %1 (%2, Jobs, DocumentPages, SidesOfPaper, SheetsOfPaper)"
                   " SELECT %3, COUNT(*), SUM(DocumentPages), SUM(SidesOfPaper),"
                   " SUM(SheetsOfPaper) FROM tblPrintingData GROUP BY %3 ORDER BY %3")
                   .arg(t.name, keys, fillKeys.join(QStringLiteral(", ")));
        keepExact(t.name, t.keys, engine, &onInsert, &onDelete);
    }
    return out + triggers(QStringLiteral("trgPrintingDataTotalsInsert"),
                          QLatin1String(kMonthTotalsDeleteTrigger), onInsert, onDelete, engine);
}

// A key totals table: the month totals table of the same keys without the month.
struct KeyTable {
    QString name;
    // Both the initial fill and the later subtraction of old months read from this table.
    QString monthTable;
    QString keyDefinition;
    QStringList keys;
};

// Derives each entry by dropping the month from name, columns and keys: tblMonthUserPrinter
// becomes tblTotalUserPrinter, keyed by PrinterID, UserID. The order of tables() is kept.
const QList<KeyTable>& keyTables()
{
    static const QList<KeyTable> list = [] {
        QList<KeyTable> out;
        for (const TotalsTable& t : tables()) {
            QStringList keys = t.keys;
            keys.removeAll(QStringLiteral("Month"));
            QStringList definition = t.keyDefinition.split(QStringLiteral(", "));
            // The trailing space limits the match to the column called exactly Month.
            definition.removeIf([](const QString& d) { return d.startsWith(u"Month "); });
            out << KeyTable{
                QString(t.name).replace(QStringLiteral("tblMonth"), QStringLiteral("tblTotal")),
                t.name, definition.join(QStringLiteral(", ")), keys};
        }
        return out;
    }();
    return list;
}

QStringList buildKeyTotals(Engine engine)
{
    QStringList out;
    QStringList onInsert, onDelete;
    for (const KeyTable& t : keyTables()) {
        const QString keys = t.keys.join(QStringLiteral(", "));
        // Summing the month rows gives the same totals as regrouping the print data, as long as
        // the month tables are exact at this point. Jobs is therefore summed, not counted: months
        // with 4 and 6 jobs make 10, where COUNT(*) would give 2.
        out << createTable(t.name, t.keyDefinition, t.keys, engine)
            << QStringLiteral(
                   "INSERT INTO %1 (%2, Jobs, DocumentPages, SidesOfPaper, SheetsOfPaper)"
                   " SELECT %2, SUM(Jobs), SUM(DocumentPages), SUM(SidesOfPaper),"
                   " SUM(SheetsOfPaper) FROM %3 GROUP BY %2 ORDER BY %2")
                   .arg(t.name, keys, t.monthTable);
        keepExact(t.name, t.keys, engine, &onInsert, &onDelete);
    }
    return out + triggers(QStringLiteral("trgPrintingDataKeyTotalsInsert"),
                          QLatin1String(kKeyTotalsDeleteTrigger), onInsert, onDelete, engine);
}

} // namespace

const QStringList& monthTotalsTables()
{
    static const QStringList names = [] {
        QStringList out;
        for (const TotalsTable& t : tables()) {
            out << t.name;
        }
        return out;
    }();
    return names;
}

const QStringList& monthTotalsStatements(Engine engine)
{
    static const QStringList sqlite = build(Engine::SQLite);
    static const QStringList postgresql = build(Engine::PostgreSQL);
    return engine == Engine::SQLite ? sqlite : postgresql;
}

// SQLite takes the body inside the trigger, one statement in all. PostgreSQL needs two, the
// function first because the trigger refers to it. Its RETURN NULL is ignored after the event, but
// in a BEFORE row trigger it would cancel the row's change, so event must be an AFTER one.
QStringList rowTrigger(Engine engine, const QString& name, const QString& event,
                       const QString& when, const QStringList& body)
{
    if (engine == Engine::SQLite) {
        return {QStringLiteral("CREATE TRIGGER %1 %2%3 BEGIN %4 END")
                    .arg(name, event, when.isEmpty() ? QString() : QStringLiteral(" WHEN ") + when,
                         body.join(u' '))};
    }
    // On PostgreSQL a trigger runs a function of the same name.
    return {
        QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS"
                       " $$BEGIN %2 RETURN NULL; END$$")
            .arg(name, body.join(u' ')),
        QStringLiteral("CREATE TRIGGER %1 %2 FOR EACH ROW%3 EXECUTE FUNCTION %1()")
            .arg(name, event, when.isEmpty() ? QString() : QStringLiteral(" WHEN (%1)").arg(when))};
}

// In PostgreSQL's DO UPDATE a bare Jobs could mean the stored row or excluded, and is rejected as
// ambiguous; the prefix makes it tblMonthUser.Jobs.
QString storedColumnPrefix(const QString& table, Engine engine)
{
    return engine == Engine::SQLite ? QString() : table + u'.';
}

const QStringList& keyTotalsStatements(Engine engine)
{
    static const QStringList sqlite = buildKeyTotals(Engine::SQLite);
    static const QStringList postgresql = buildKeyTotals(Engine::PostgreSQL);
    return engine == Engine::SQLite ? sqlite : postgresql;
}

const QList<std::pair<QString, QString>>& keyTotalsTables()
{
    static const QList<std::pair<QString, QString>> names = [] {
        QList<std::pair<QString, QString>> out;
        for (const KeyTable& t : keyTables()) {
            out.append({t.name, t.monthTable});
        }
        return out;
    }();
    return names;
}

const QList<std::pair<QString, QStringList>>& totalsTablesWithKeys()
{
    static const QList<std::pair<QString, QStringList>> list = [] {
        QList<std::pair<QString, QStringList>> out;
        for (const TotalsTable& t : tables()) {
            out.append({t.name, t.keys});
        }
        for (const KeyTable& t : keyTables()) {
            out.append({t.name, t.keys});
        }
        return out;
    }();
    return list;
}

const QStringList& keyTotalsLessMonthsBefore()
{
    // Each part of the totals (see TotalsPartsSchema.h) on its own: the totals per key of a part
    // are its month totals summed.
    static const QStringList statements = [] {
        QStringList out;
        for (const KeyTable& t : keyTables()) {
            const QString keys = t.keys.join(QStringLiteral(", "));
            QStringList match;
            for (const QString& k : t.keys + QStringList{QStringLiteral("Part")}) {
                match << QStringLiteral("%1.%2 = s.%2").arg(t.name, k);
            }
            out << QStringLiteral(
                       "UPDATE %1 SET Jobs = %1.Jobs - s.Jobs,"
                       " DocumentPages = %1.DocumentPages - s.DocumentPages,"
                       " SidesOfPaper = %1.SidesOfPaper - s.SidesOfPaper,"
                       " SheetsOfPaper = %1.SheetsOfPaper - s.SheetsOfPaper"
                       " FROM (SELECT %2, Part, SUM(Jobs) AS Jobs,"
                       " SUM(DocumentPages) AS DocumentPages,"
                       " SUM(SidesOfPaper) AS SidesOfPaper, SUM(SheetsOfPaper) AS SheetsOfPaper"
                       " FROM %3 WHERE Month < :month GROUP BY %2, Part) AS s WHERE %4")
                       .arg(t.name, keys, t.monthTable, match.join(QStringLiteral(" AND ")))
                << QStringLiteral("DELETE FROM %1 WHERE Jobs = 0 AND DocumentPages = 0 AND"
                                  " SidesOfPaper = 0 AND SheetsOfPaper = 0")
                       .arg(t.name);
        }
        return out;
    }();
    return statements;
}

} // namespace qmk
