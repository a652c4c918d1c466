#include "shared/db/PaperTotalsSchema.h"

#include "shared/db/DatabaseTarget.h"
#include "shared/db/MonthTotalsSchema.h"

namespace qmk {

namespace {

// A character array, not a QString: the steps may be built while statics are made.
constexpr char kKeys[] = "Month, PrinterID, UserID, ComputerName, MediaSize";

// Whether a print data row (NEW or OLD) counts in the paper totals.
QString tells(const QString& row)
{
    return QStringLiteral("%1.ColorPages IS NOT NULL OR %1.MediaSize IS NOT NULL OR"
                          " %1.PagesExact IS NOT NULL")
        .arg(row);
}

// Adds the row (sign "") or takes it away (sign "-"), and drops a totals row that counts none.
QStringList count(const QString& row, const QString& sign, Engine engine)
{
    const QString stored = storedColumnPrefix(QLatin1String(kPaperTotalsTable), engine);
    const QString values =
        QStringLiteral("substr(%1.dbDateTime, 1, 7), %1.PrinterID, %1.UserID, %1.ComputerName,"
                       " COALESCE(%1.MediaSize, ''), %2 1, %2 %1.DocumentPages,"
                       " %2 %1.SidesOfPaper, %2 %1.SheetsOfPaper, %2 COALESCE(%1.ColorPages, 0)")
            .arg(row, sign);
    QStringList out{
        QStringLiteral("INSERT INTO tblMonthPaper (%1, Jobs, DocumentPages, SidesOfPaper,"
                       " SheetsOfPaper, ColorPages) VALUES (%2) ON CONFLICT (%1) DO UPDATE SET"
                       " Jobs = %3Jobs + excluded.Jobs,"
                       " DocumentPages = %3DocumentPages + excluded.DocumentPages,"
                       " SidesOfPaper = %3SidesOfPaper + excluded.SidesOfPaper,"
                       " SheetsOfPaper = %3SheetsOfPaper + excluded.SheetsOfPaper,"
                       " ColorPages = %3ColorPages + excluded.ColorPages;")
            .arg(QLatin1String(kKeys), values, stored)};
    if (!sign.isEmpty()) {
        out << QStringLiteral("DELETE FROM tblMonthPaper WHERE Month = substr(%1.dbDateTime, 1, 7)"
                              " AND PrinterID = %1.PrinterID AND UserID = %1.UserID"
                              " AND ComputerName = %1.ComputerName"
                              " AND MediaSize = COALESCE(%1.MediaSize, '') AND Jobs <= 0;")
                   .arg(row);
    }
    return out;
}

// The body of a trigger that runs statements only when the row tells something: SQLite has a
// WHEN per trigger, which the update's two rows need as IFs in plpgsql too.
QStringList when(const QString& row, const QStringList& statements, Engine engine)
{
    if (engine == Engine::SQLite) {
        return statements;
    }
    return {QStringLiteral("IF %1 THEN %2 END IF;").arg(tells(row), statements.join(u' '))};
}

QStringList build(Engine engine)
{
    const bool sqlite = engine == Engine::SQLite;
    const QString big = sqlite ? QStringLiteral("INTEGER") : QStringLiteral("BIGINT");
    QStringList out{
        QStringLiteral("ALTER TABLE tblPrintingData ADD COLUMN ColorPages INTEGER"),
        QStringLiteral("ALTER TABLE tblPrintingData ADD COLUMN MediaSize %1")
            .arg(sqlite ? QStringLiteral("TEXT(32)") : QStringLiteral("TEXT")),
        QStringLiteral("ALTER TABLE tblPrintingData ADD COLUMN PagesExact INTEGER"),
        QStringLiteral("CREATE TABLE tblMonthPaper (Month TEXT NOT NULL, PrinterID INTEGER NOT"
                       " NULL, UserID INTEGER NOT NULL, ComputerName %1 NOT NULL, MediaSize TEXT"
                       " NOT NULL, Jobs %2 NOT NULL, DocumentPages %2 NOT NULL, SidesOfPaper %2"
                       " NOT NULL, SheetsOfPaper %2 NOT NULL, ColorPages %2 NOT NULL,"
                       " PRIMARY KEY (%3))%4")
            .arg(sqlite ? QStringLiteral("TEXT COLLATE NOCASE") : QStringLiteral("CITEXT"), big,
                 QLatin1String(kKeys), sqlite ? QStringLiteral(" WITHOUT ROWID") : QString()),
    };
    const QString newRow = QStringLiteral("NEW");
    const QString oldRow = QStringLiteral("OLD");
    // SQLite's WHEN tests the row before the body runs; on PostgreSQL the same test is the
    // trigger's WHEN for insert and delete.
    out << rowTrigger(engine, QStringLiteral("trgPrintingDataPaperInsert"),
                      QStringLiteral("AFTER INSERT ON tblPrintingData"), tells(newRow),
                      count(newRow, QString(), engine))
        << rowTrigger(engine, QLatin1String(kPaperTotalsDeleteTrigger),
                      QStringLiteral("AFTER DELETE ON tblPrintingData"), tells(oldRow),
                      count(oldRow, QStringLiteral("-"), engine));
    // A row changed by hand: its old values out, its new ones in, each when it counts.
    if (sqlite) {
        out << rowTrigger(engine, QStringLiteral("trgPrintingDataPaperUpdateOld"),
                          QStringLiteral("AFTER UPDATE ON tblPrintingData"), tells(oldRow),
                          count(oldRow, QStringLiteral("-"), engine))
            << rowTrigger(engine, QStringLiteral("trgPrintingDataPaperUpdateNew"),
                          QStringLiteral("AFTER UPDATE ON tblPrintingData"), tells(newRow),
                          count(newRow, QString(), engine));
    } else {
        out << rowTrigger(engine, QStringLiteral("trgPrintingDataPaperUpdate"),
                          QStringLiteral("AFTER UPDATE ON tblPrintingData"), QString(),
                          when(oldRow, count(oldRow, QStringLiteral("-"), engine), engine) +
                              when(newRow, count(newRow, QString(), engine), engine));
    }
    return out;
}

} // namespace

const QStringList& paperTotalsStatements(Engine engine)
{
    static const QStringList sqlite = build(Engine::SQLite);
    static const QStringList postgresql = build(Engine::PostgreSQL);
    return engine == Engine::SQLite ? sqlite : postgresql;
}

} // namespace qmk
