#include "shared/db/MonthTotalsSchema.h"

namespace qmk {

namespace {

// One totals table: its name, its key columns (month included) and the print data expression of
// each key column.
struct TotalsTable {
    QString name;
    QString keyDefinition; // column definitions of the key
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

QStringList build()
{
    QStringList out;
    QStringList onInsert, onDelete;
    for (const TotalsTable& t : tables()) {
        const QString keys = t.keys.join(QStringLiteral(", "));
        out << QStringLiteral("CREATE TABLE %1 (%2, Jobs INTEGER NOT NULL,"
                              " DocumentPages INTEGER NOT NULL, SidesOfPaper INTEGER NOT NULL,"
                              " SheetsOfPaper INTEGER NOT NULL, PRIMARY KEY (%3)) WITHOUT ROWID")
                   .arg(t.name, t.keyDefinition, keys);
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
        onInsert << QStringLiteral(
                        "INSERT INTO %1 (%2, Jobs, DocumentPages, SidesOfPaper, SheetsOfPaper)"
                        " VALUES (%3, 1, NEW.DocumentPages, NEW.SidesOfPaper, NEW.SheetsOfPaper)"
                        " ON CONFLICT (%2) DO UPDATE SET Jobs = Jobs + 1,"
                        " DocumentPages = DocumentPages + excluded.DocumentPages,"
                        " SidesOfPaper = SidesOfPaper + excluded.SidesOfPaper,"
                        " SheetsOfPaper = SheetsOfPaper + excluded.SheetsOfPaper;")
                        .arg(t.name, keys, newKeys.join(QStringLiteral(", ")));
        const QString match = keyMatch(t, QStringLiteral("OLD"));
        onDelete << QStringLiteral("UPDATE %1 SET Jobs = Jobs - 1,"
                                   " DocumentPages = DocumentPages - OLD.DocumentPages,"
                                   " SidesOfPaper = SidesOfPaper - OLD.SidesOfPaper,"
                                   " SheetsOfPaper = SheetsOfPaper - OLD.SheetsOfPaper WHERE %2;")
                        .arg(t.name, match)
                 << QStringLiteral("DELETE FROM %1 WHERE %2 AND Jobs <= 0;").arg(t.name, match);
    }
    out << QStringLiteral("CREATE TRIGGER trgPrintingDataTotalsInsert AFTER INSERT ON"
                          " tblPrintingData BEGIN %1 END")
               .arg(onInsert.join(u' '))
        << QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON tblPrintingData BEGIN %2 END")
               .arg(QLatin1String(kMonthTotalsDeleteTrigger), onDelete.join(u' '));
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

const QStringList& monthTotalsStatements()
{
    static const QStringList statements = build();
    return statements;
}

} // namespace qmk
