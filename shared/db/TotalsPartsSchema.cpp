#include "shared/db/TotalsPartsSchema.h"

#include "shared/db/DatabaseTarget.h"
#include "shared/db/MonthTotalsSchema.h"
#include "shared/db/SqlDialect.h"

namespace qmk {

namespace {

// The part the writing session adds to.
QString currentPart(Engine engine)
{
    return engine == Engine::SQLite
               ? QStringLiteral("0")
               : QStringLiteral("COALESCE(NULLIF(current_setting('qmk.part', true), ''), '0')"
                                "::integer");
}

// The unique key an upsert of table's rows meets: the part belongs to it on PostgreSQL only.
QString conflictKey(const QStringList& keys, Engine engine)
{
    return (engine == Engine::SQLite ? keys : keys + QStringList{QStringLiteral("Part")})
        .join(QStringLiteral(", "));
}

// Adds the row `row` (NEW or OLD) of the print data to table in the current part, with sign
// "" or "-"; a part row that comes to nothing in every sum goes.
QStringList addRecord(const QString& table, const QStringList& keys, const QString& row,
                      bool subtract, Engine engine)
{
    const QString sign = subtract ? QStringLiteral("-") : QString();
    const QString stored = storedColumnPrefix(table, engine);
    QStringList values, match;
    for (const QString& k : keys) {
        values << totalsKeyValue(k, row);
        match << k + QStringLiteral(" = ") + totalsKeyValue(k, row);
    }
    const QString part = currentPart(engine);
    QStringList out{
        QStringLiteral(
            "INSERT INTO %1 (%2, Part, Jobs, DocumentPages, SidesOfPaper, SheetsOfPaper)"
            " VALUES (%3, %4, %5, %6%7.DocumentPages, %6%7.SidesOfPaper, %6%7.SheetsOfPaper)"
            " ON CONFLICT (%8) DO UPDATE SET Jobs = %9Jobs + excluded.Jobs,"
            " DocumentPages = %9DocumentPages + excluded.DocumentPages,"
            " SidesOfPaper = %9SidesOfPaper + excluded.SidesOfPaper,"
            " SheetsOfPaper = %9SheetsOfPaper + excluded.SheetsOfPaper;")
            .arg(table, keys.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")), part,
                 subtract ? QStringLiteral("-1") : QStringLiteral("1"), sign, row,
                 conflictKey(keys, engine), stored)};
    if (subtract) {
        out << QStringLiteral("DELETE FROM %1 WHERE %2 AND Part = %3 AND Jobs = 0 AND"
                              " DocumentPages = 0 AND SidesOfPaper = 0 AND SheetsOfPaper = 0;")
                   .arg(table, match.join(QStringLiteral(" AND ")), part);
    }
    return out;
}

// Adds the print data rows `from` (with where, when given) to table, grouped, in the current
// part.
QString addGrouped(const QString& table, const QStringList& keys, const QString& from,
                   const QString& where, Engine engine)
{
    QStringList values;
    for (const QString& k : keys) {
        values << totalsKeyValue(k, QStringLiteral("s"));
    }
    const QString stored = storedColumnPrefix(table, engine);
    return QStringLiteral(
               "INSERT INTO %1 (%2, Part, Jobs, DocumentPages, SidesOfPaper, SheetsOfPaper)"
               " SELECT %3, %4, COUNT(*), SUM(s.DocumentPages), SUM(s.SidesOfPaper),"
               " SUM(s.SheetsOfPaper) FROM %5 AS s%6 GROUP BY %3"
               " ON CONFLICT (%7) DO UPDATE SET Jobs = %8Jobs + excluded.Jobs,"
               " DocumentPages = %8DocumentPages + excluded.DocumentPages,"
               " SidesOfPaper = %8SidesOfPaper + excluded.SidesOfPaper,"
               " SheetsOfPaper = %8SheetsOfPaper + excluded.SheetsOfPaper")
        .arg(table, keys.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")),
             currentPart(engine), from,
             where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where,
             conflictKey(keys, engine), stored);
}

// On PostgreSQL the insert triggers run once a statement, on the rows it added (a transition
// table), adding them grouped: a batch of records costs a few statements, not a few a record.
QStringList statementInsertTrigger(const QString& name, const QStringList& body)
{
    return {QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS"
                           " $$BEGIN %2 RETURN NULL; END$$")
                .arg(name, body.join(u' ')),
            QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON tblPrintingData REFERENCING NEW"
                           " TABLE AS added FOR EACH STATEMENT EXECUTE FUNCTION %1()")
                .arg(name)};
}

// The print data's triggers on month totals (first four tables) or totals per key (the rest).
QStringList recordTriggers(bool keyTotals, Engine engine)
{
    const QString prefix = keyTotals ? QStringLiteral("trgPrintingDataKeyTotals")
                                     : QStringLiteral("trgPrintingDataTotals");
    QStringList onInsert, onInsertGrouped, onDelete, onUpdate;
    const auto& all = totalsTablesWithKeys();
    for (qsizetype i = keyTotals ? 4 : 0; i < (keyTotals ? all.size() : 4); ++i) {
        const auto& [table, keys] = all.at(i);
        onInsert << addRecord(table, keys, QStringLiteral("NEW"), false, engine);
        onInsertGrouped << addGrouped(table, keys, QStringLiteral("added"), QString(), engine) +
                               u';';
        onDelete << addRecord(table, keys, QStringLiteral("OLD"), true, engine);
    }
    onUpdate << onDelete << onInsert;
    const QString columns = QStringLiteral("UserID, PrinterID, ComputerName, DocumentPages,"
                                           " SidesOfPaper, SheetsOfPaper, dbDateTime");
    return (engine == Engine::SQLite
                ? rowTrigger(engine, prefix + QStringLiteral("Insert"),
                             QStringLiteral("AFTER INSERT ON tblPrintingData"), QString(), onInsert)
                : statementInsertTrigger(prefix + QStringLiteral("Insert"), onInsertGrouped)) +
           rowTrigger(engine, prefix + QStringLiteral("Delete"),
                      QStringLiteral("AFTER DELETE ON tblPrintingData"), QString(), onDelete) +
           rowTrigger(engine, prefix + QStringLiteral("Update"),
                      QStringLiteral("AFTER UPDATE OF %1 ON tblPrintingData").arg(columns),
                      QString(), onUpdate);
}

// Adds the selected (Month, SectionID, Part, DocumentPages) rows to the section month pages.
QString addToSection(const QString& select, Engine engine)
{
    return QStringLiteral("INSERT INTO tblMonthSection (Month, SectionID, Part, DocumentPages) %1"
                          " ON CONFLICT (%2) DO UPDATE SET DocumentPages = %3DocumentPages +"
                          " excluded.DocumentPages;")
        .arg(select, conflictKey({QStringLiteral("Month"), QStringLiteral("SectionID")}, engine),
             storedColumnPrefix(QStringLiteral("tblMonthSection"), engine));
}

// The section month pages mirror the user month totals part by part: a user month row's pages
// count in the same part of its user's section.
QStringList sectionTriggers(Engine engine)
{
    const auto pages = [&](const QString& row, const QString& delta) {
        return addToSection(QStringLiteral("SELECT %1.Month, SectionID, %1.Part, %2 FROM"
                                           " tblUserInfo WHERE UserID = %1.UserID")
                                .arg(row, delta),
                            engine);
    };
    const auto moveUser = [&](const QString& row, bool add) {
        return addToSection(QStringLiteral("SELECT Month, %1.SectionID, Part, %2DocumentPages"
                                           " FROM tblMonthUser WHERE UserID = %1.UserID")
                                .arg(row, add ? QString() : QStringLiteral("-")),
                            engine);
    };
    const SqlDialect& sql = SqlDialect::of(engine);
    return rowTrigger(engine, QStringLiteral("trgMonthUserSectionInsert"),
                      QStringLiteral("AFTER INSERT ON tblMonthUser"), {},
                      {pages(QStringLiteral("NEW"), QStringLiteral("NEW.DocumentPages"))}) +
           rowTrigger(engine, QStringLiteral("trgMonthUserSectionUpdate"),
                      QStringLiteral("AFTER UPDATE OF DocumentPages ON tblMonthUser"),
                      QStringLiteral("NEW.DocumentPages <> OLD.DocumentPages"),
                      {pages(QStringLiteral("NEW"),
                             QStringLiteral("NEW.DocumentPages - OLD.DocumentPages"))}) +
           rowTrigger(engine, QStringLiteral("trgMonthUserSectionDelete"),
                      QStringLiteral("AFTER DELETE ON tblMonthUser"), {},
                      {pages(QStringLiteral("OLD"), QStringLiteral("-OLD.DocumentPages"))}) +
           rowTrigger(engine, QStringLiteral("trgUserSectionInsert"),
                      QStringLiteral("AFTER INSERT ON tblUserInfo"), {},
                      {moveUser(QStringLiteral("NEW"), true)}) +
           rowTrigger(engine, QStringLiteral("trgUserSectionDelete"),
                      QStringLiteral("AFTER DELETE ON tblUserInfo"), {},
                      {moveUser(QStringLiteral("OLD"), false)}) +
           rowTrigger(
               engine, QStringLiteral("trgUserSectionUpdate"),
               QStringLiteral("AFTER UPDATE OF UserID, SectionID ON tblUserInfo"),
               sql.differs(QStringLiteral("OLD.UserID"), QStringLiteral("NEW.UserID")) +
                   QStringLiteral(" OR ") +
                   sql.differs(QStringLiteral("OLD.SectionID"), QStringLiteral("NEW.SectionID")),
               {moveUser(QStringLiteral("OLD"), false), moveUser(QStringLiteral("NEW"), true)});
}

// The triggers the earlier steps made, with the tables they are on.
constexpr std::pair<const char*, const char*> kOldTriggers[] = {
    {"trgPrintingDataTotalsInsert", "tblPrintingData"},
    {"trgPrintingDataTotalsDelete", "tblPrintingData"},
    {"trgPrintingDataKeyTotalsInsert", "tblPrintingData"},
    {"trgPrintingDataKeyTotalsDelete", "tblPrintingData"},
    {"trgMonthUserSectionInsert", "tblMonthUser"},
    {"trgMonthUserSectionUpdate", "tblMonthUser"},
    {"trgMonthUserSectionDelete", "tblMonthUser"},
    {"trgUserSectionInsert", "tblUserInfo"},
    {"trgUserSectionDelete", "tblUserInfo"},
    {"trgUserSectionUpdate", "tblUserInfo"},
};

} // namespace

const QStringList& totalsInsertTriggers()
{
    static const QStringList names{QStringLiteral("trgPrintingDataTotalsInsert"),
                                   QStringLiteral("trgPrintingDataKeyTotalsInsert")};
    return names;
}

QStringList addRecordsToTotals(const QString& where, Engine engine)
{
    QStringList out;
    for (const auto& [table, keys] : totalsTablesWithKeys()) {
        out << addGrouped(table, keys, QStringLiteral("tblPrintingData"), where, engine);
    }
    return out;
}

QStringList totalsPartsStatements(Engine engine)
{
    const bool sqlite = engine == Engine::SQLite;
    QStringList out;
    for (const auto& [trigger, table] : kOldTriggers) {
        if (sqlite) {
            out << QStringLiteral("DROP TRIGGER %1").arg(QLatin1String(trigger));
        } else {
            out << QStringLiteral("DROP TRIGGER %1 ON %2")
                       .arg(QLatin1String(trigger), QLatin1String(table))
                << QStringLiteral("DROP FUNCTION %1()").arg(QLatin1String(trigger));
        }
    }
    QList<std::pair<QString, QStringList>> tables = totalsTablesWithKeys();
    tables.append({QStringLiteral("tblMonthSection"),
                   {QStringLiteral("Month"), QStringLiteral("SectionID")}});
    for (const auto& [table, keys] : tables) {
        // The rows there are now are part 0.
        out << QStringLiteral("ALTER TABLE %1 ADD COLUMN Part INTEGER NOT NULL DEFAULT 0")
                   .arg(table);
        if (!sqlite) {
            out << QStringLiteral("ALTER TABLE %1 DROP CONSTRAINT %2_pkey, ADD PRIMARY KEY (%3)")
                       .arg(table, table.toLower(), conflictKey(keys, engine));
        }
    }
    return out + recordTriggers(false, engine) + recordTriggers(true, engine) +
           sectionTriggers(engine);
}

} // namespace qmk
