#include "shared/db/MonthTotalsSchema.h"

#include "shared/db/DatabaseTarget.h"

#include <tuple>

namespace qmk {

namespace {

// One totals table: its name, its key columns (month included) and the print data expression of
// each key column.
struct TotalsTable {
    QString name;
    QString keyDefinition; // column definitions of the key, as on SQLite
    QStringList keys;      // key column names, in primary key order
};

QString keyValue(const QString& key, const QString& row)
{
    return key == u"Month" ? QStringLiteral("substr(%1.dbDateTime, 1, 7)").arg(row)
                           : row + u'.' + key;
}

QString keyMatch(const TotalsTable& t, const QString& row)
{
    QStringList terms;
    for (const QString& k : t.keys) {
        terms << k + QStringLiteral(" = ") + keyValue(k, row);
    }
    return terms.join(QStringLiteral(" AND "));
}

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
QString keyDefinition(const TotalsTable& t, Engine engine)
{
    if (engine == Engine::SQLite) {
        return t.keyDefinition;
    }
    return QString(t.keyDefinition)
        .replace(QStringLiteral("TEXT COLLATE NOCASE"), QStringLiteral("CITEXT"));
}

QStringList build(Engine engine)
{
    const bool sqlite = engine == Engine::SQLite;
    QStringList out;
    QStringList onInsert, onDelete;
    for (const TotalsTable& t : tables()) {
        const QString keys = t.keys.join(QStringLiteral(", "));
        out << QStringLiteral("CREATE TABLE %1 (%2, Jobs %4 NOT NULL,"
                              " DocumentPages %4 NOT NULL, SidesOfPaper %4 NOT NULL,"
                              " SheetsOfPaper %4 NOT NULL, PRIMARY KEY (%3))%5")
                   .arg(t.name, keyDefinition(t, engine), keys,
                        sqlite ? QStringLiteral("INTEGER") : QStringLiteral("BIGINT"),
                        sqlite ? QStringLiteral(" WITHOUT ROWID") : QString());
        QStringList fillKeys, newKeys;
        for (const QString& k : t.keys) {
            fillKeys << keyValue(k, QStringLiteral("tblPrintingData"));
            newKeys << keyValue(k, QStringLiteral("NEW"));
        }
        out << QStringLiteral(
                   "INSERT INTO %1 (%2, Jobs, DocumentPages, SidesOfPaper, SheetsOfPaper)"
                   " SELECT %3, COUNT(*), SUM(DocumentPages), SUM(SidesOfPaper),"
                   " SUM(SheetsOfPaper) FROM tblPrintingData GROUP BY %3")
                   .arg(t.name, keys, fillKeys.join(QStringLiteral(", ")));
        // PostgreSQL wants the stored row's columns named by their table in the update.
        const QString stored = sqlite ? QString() : t.name + u'.';
        onInsert << QStringLiteral(
                        "INSERT INTO %1 (%2, Jobs, DocumentPages, SidesOfPaper, SheetsOfPaper)"
                        " VALUES (%3, 1, NEW.DocumentPages, NEW.SidesOfPaper, NEW.SheetsOfPaper)"
                        " ON CONFLICT (%2) DO UPDATE SET Jobs = %4Jobs + 1,"
                        " DocumentPages = %4DocumentPages + excluded.DocumentPages,"
                        " SidesOfPaper = %4SidesOfPaper + excluded.SidesOfPaper,"
                        " SheetsOfPaper = %4SheetsOfPaper + excluded.SheetsOfPaper;")
                        .arg(t.name, keys, newKeys.join(QStringLiteral(", ")), stored);
        const QString match = keyMatch(t, QStringLiteral("OLD"));
        onDelete << QStringLiteral("UPDATE %1 SET Jobs = Jobs - 1,"
                                   " DocumentPages = DocumentPages - OLD.DocumentPages,"
                                   " SidesOfPaper = SidesOfPaper - OLD.SidesOfPaper,"
                                   " SheetsOfPaper = SheetsOfPaper - OLD.SheetsOfPaper WHERE %2;")
                        .arg(t.name, match)
                 << QStringLiteral("DELETE FROM %1 WHERE %2 AND Jobs <= 0;").arg(t.name, match);
    }
    const QString insertTrigger = QStringLiteral("trgPrintingDataTotalsInsert");
    const QString deleteTrigger = QLatin1String(kMonthTotalsDeleteTrigger);
    if (sqlite) {
        out << QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON tblPrintingData BEGIN %2 END")
                   .arg(insertTrigger, onInsert.join(u' '))
            << QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON tblPrintingData BEGIN %2 END")
                   .arg(deleteTrigger, onDelete.join(u' '));
        return out;
    }
    // On PostgreSQL a trigger runs a function of the same name.
    for (const auto& [name, event, body] :
         {std::tuple{insertTrigger, QStringLiteral("INSERT"), onInsert},
          std::tuple{deleteTrigger, QStringLiteral("DELETE"), onDelete}}) {
        out << QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS"
                              " $$BEGIN %2 RETURN NULL; END$$")
                   .arg(name, body.join(u' '))
            << QStringLiteral("CREATE TRIGGER %1 AFTER %2 ON tblPrintingData FOR EACH ROW"
                              " EXECUTE FUNCTION %1()")
                   .arg(name, event);
    }
    return out;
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

} // namespace qmk
