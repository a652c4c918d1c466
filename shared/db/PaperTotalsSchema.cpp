#include "shared/db/PaperTotalsSchema.h"

#include "shared/db/DatabaseTarget.h"
#include "shared/db/MonthTotalsSchema.h"

namespace qmk {

namespace {

// A character array, not a QString: the steps may be built while statics are made.
constexpr char kKeys[] = "Month, PrinterID, UserID, ComputerName, MediaSize";

// One totals table of the records that tell something: its name, its triggers' names, which
// records count (a condition on a print data row, %1 the row) and its sums (column, expression
// of the row).
struct RowTotals {
    QString table;
    QString trigger; // "trgPrintingDataPaper": ...Insert, ...Delete, ...Update(Old|New)
    QString counts;
    QList<std::pair<QString, QString>> sums;
};

const RowTotals& paperTotals()
{
    static const RowTotals t{
        QLatin1String(kPaperTotalsTable),
        QStringLiteral("trgPrintingDataPaper"),
        QStringLiteral("%1.ColorPages IS NOT NULL OR %1.MediaSize IS NOT NULL OR"
                       " %1.PagesExact IS NOT NULL"),
        {{QStringLiteral("Jobs"), QStringLiteral("1")},
         {QStringLiteral("DocumentPages"), QStringLiteral("%1.DocumentPages")},
         {QStringLiteral("SidesOfPaper"), QStringLiteral("%1.SidesOfPaper")},
         {QStringLiteral("SheetsOfPaper"), QStringLiteral("%1.SheetsOfPaper")},
         {QStringLiteral("ColorPages"), QStringLiteral("COALESCE(%1.ColorPages, 0)")}}};
    return t;
}

const RowTotals& colorTotals()
{
    static const RowTotals t{QLatin1String(kColorTotalsTable),
                             QStringLiteral("trgPrintingDataColor"),
                             QStringLiteral("%1.ColorPages IS NOT NULL"),
                             {{QStringLiteral("Jobs"), QStringLiteral("1")},
                              {QStringLiteral("DocumentPages"), QStringLiteral("%1.DocumentPages")},
                              {QStringLiteral("ColorPages"), QStringLiteral("%1.ColorPages")}}};
    return t;
}

// A sum's expression of a row (NEW, OLD, tblPrintingData); a constant stays as it is.
QString ofRow(const QString& expression, const QString& row)
{
    return expression.contains(u'%') ? expression.arg(row) : expression;
}

// Adds the row (sign "") or takes it away (sign "-"), and drops a totals row that counts none.
QStringList count(const RowTotals& t, const QString& row, const QString& sign, Engine engine)
{
    const QString stored = storedColumnPrefix(t.table, engine);
    QStringList columns, values, updates;
    for (const auto& [column, value] : t.sums) {
        columns << column;
        values << QStringLiteral("%1 %2").arg(sign, ofRow(value, row));
        updates << QStringLiteral("%1 = %2%1 + excluded.%1").arg(column, stored);
    }
    QStringList out{
        QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (substr(%4.dbDateTime, 1, 7), %4.PrinterID,"
                       " %4.UserID, %4.ComputerName, COALESCE(%4.MediaSize, ''), %5) ON CONFLICT"
                       " (%2) DO UPDATE SET %6;")
            .arg(t.table, QLatin1String(kKeys), columns.join(QStringLiteral(", ")), row,
                 values.join(QStringLiteral(", ")), updates.join(QStringLiteral(", ")))};
    if (!sign.isEmpty()) {
        out << QStringLiteral("DELETE FROM %1 WHERE Month = substr(%2.dbDateTime, 1, 7)"
                              " AND PrinterID = %2.PrinterID AND UserID = %2.UserID"
                              " AND ComputerName = %2.ComputerName"
                              " AND MediaSize = COALESCE(%2.MediaSize, '') AND Jobs <= 0;")
                   .arg(t.table, row);
    }
    return out;
}

// The body of a trigger that runs statements only when the row counts: SQLite has a WHEN per
// trigger, which the update's two rows need as IFs in plpgsql too.
QStringList when(const RowTotals& t, const QString& row, const QStringList& statements,
                 Engine engine)
{
    if (engine == Engine::SQLite) {
        return statements;
    }
    return {QStringLiteral("IF %1 THEN %2 END IF;").arg(t.counts.arg(row), statements.join(u' '))};
}

QString createTable(const RowTotals& t, Engine engine)
{
    const bool sqlite = engine == Engine::SQLite;
    const QString big = sqlite ? QStringLiteral("INTEGER") : QStringLiteral("BIGINT");
    QStringList sums;
    for (const auto& sum : t.sums) {
        sums << QStringLiteral("%1 %2 NOT NULL").arg(sum.first, big);
    }
    return QStringLiteral("CREATE TABLE %1 (Month TEXT NOT NULL, PrinterID INTEGER NOT"
                          " NULL, UserID INTEGER NOT NULL, ComputerName %2 NOT NULL, MediaSize TEXT"
                          " NOT NULL, %3, PRIMARY KEY (%4))%5")
        .arg(t.table, sqlite ? QStringLiteral("TEXT COLLATE NOCASE") : QStringLiteral("CITEXT"),
             sums.join(QStringLiteral(", ")), QLatin1String(kKeys),
             sqlite ? QStringLiteral(" WITHOUT ROWID") : QString());
}

// The triggers that keep t exact through inserts, deletes and updates of the print data.
QStringList triggers(const RowTotals& t, Engine engine)
{
    const QString newRow = QStringLiteral("NEW");
    const QString oldRow = QStringLiteral("OLD");
    // SQLite's WHEN tests the row before the body runs; on PostgreSQL the same test is the
    // trigger's WHEN for insert and delete.
    QStringList out =
        rowTrigger(engine, t.trigger + QStringLiteral("Insert"),
                   QStringLiteral("AFTER INSERT ON tblPrintingData"), t.counts.arg(newRow),
                   count(t, newRow, QString(), engine)) +
        rowTrigger(engine, t.trigger + QStringLiteral("Delete"),
                   QStringLiteral("AFTER DELETE ON tblPrintingData"), t.counts.arg(oldRow),
                   count(t, oldRow, QStringLiteral("-"), engine));
    // A row changed by hand: its old values out, its new ones in, each when it counts.
    if (engine == Engine::SQLite) {
        out << rowTrigger(engine, t.trigger + QStringLiteral("UpdateOld"),
                          QStringLiteral("AFTER UPDATE ON tblPrintingData"), t.counts.arg(oldRow),
                          count(t, oldRow, QStringLiteral("-"), engine))
            << rowTrigger(engine, t.trigger + QStringLiteral("UpdateNew"),
                          QStringLiteral("AFTER UPDATE ON tblPrintingData"), t.counts.arg(newRow),
                          count(t, newRow, QString(), engine));
    } else {
        out << rowTrigger(engine, t.trigger + QStringLiteral("Update"),
                          QStringLiteral("AFTER UPDATE ON tblPrintingData"), QString(),
                          when(t, oldRow, count(t, oldRow, QStringLiteral("-"), engine), engine) +
                              when(t, newRow, count(t, newRow, QString(), engine), engine));
    }
    return out;
}

QStringList buildPaper(Engine engine)
{
    const bool sqlite = engine == Engine::SQLite;
    return QStringList{QStringLiteral("ALTER TABLE tblPrintingData ADD COLUMN ColorPages INTEGER"),
                       QStringLiteral("ALTER TABLE tblPrintingData ADD COLUMN MediaSize %1")
                           .arg(sqlite ? QStringLiteral("TEXT(32)") : QStringLiteral("TEXT")),
                       QStringLiteral("ALTER TABLE tblPrintingData ADD COLUMN PagesExact INTEGER"),
                       createTable(paperTotals(), engine)} +
           triggers(paperTotals(), engine);
}

QStringList buildColor(Engine engine)
{
    const RowTotals& t = colorTotals();
    QStringList columns, sums;
    for (const auto& [column, value] : t.sums) {
        columns << column;
        sums << (column == u"Jobs" ? QStringLiteral("COUNT(*)")
                                   : QStringLiteral("SUM(%1)").arg(
                                         ofRow(value, QStringLiteral("tblPrintingData"))));
    }
    const QString keys = QStringLiteral("substr(dbDateTime, 1, 7), PrinterID, UserID, ComputerName,"
                                        " COALESCE(MediaSize, '')");
    return QStringList{createTable(t, engine),
                       QStringLiteral("INSERT INTO %1 (%2, %3) SELECT %4, %5 FROM tblPrintingData"
                                      " WHERE %6 GROUP BY %4")
                           .arg(t.table, QLatin1String(kKeys), columns.join(QStringLiteral(", ")),
                                keys, sums.join(QStringLiteral(", ")),
                                t.counts.arg(QStringLiteral("tblPrintingData")))} +
           triggers(t, engine);
}

} // namespace

const QStringList& paperTotalsStatements(Engine engine)
{
    static const QStringList sqlite = buildPaper(Engine::SQLite);
    static const QStringList postgresql = buildPaper(Engine::PostgreSQL);
    return engine == Engine::SQLite ? sqlite : postgresql;
}

const QStringList& colorTotalsStatements(Engine engine)
{
    static const QStringList sqlite = buildColor(Engine::SQLite);
    static const QStringList postgresql = buildColor(Engine::PostgreSQL);
    return engine == Engine::SQLite ? sqlite : postgresql;
}

} // namespace qmk
