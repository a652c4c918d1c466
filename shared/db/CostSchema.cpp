#include "shared/db/CostSchema.h"

#include "shared/db/DatabaseTarget.h"
#include "shared/db/MonthTotalsSchema.h"
#include "shared/db/SqlDialect.h"

namespace qmk {

namespace {

// Character arrays, not QStrings: the steps may be built while statics are made.
constexpr char kCostKeys[] = "Month, UserID, PrinterID, ComputerName, MediaSize";
constexpr char kSectionKeys[] = "Month, SectionID, PrinterID, MediaSize";
constexpr char kSums[] = "Jobs, DocumentPages, SidesOfPaper, SheetsOfPaper, ColorPages";
constexpr char kNoSums[] = "Jobs = 0 AND DocumentPages = 0 AND SidesOfPaper = 0 AND"
                           " SheetsOfPaper = 0 AND ColorPages = 0";

QStringList sumColumns()
{
    return QLatin1String(kSums).toString().split(QStringLiteral(", "));
}

// The part the writing session adds to (see TotalsPartsSchema.h): always 0 on SQLite.
QString currentPart(Engine engine)
{
    return engine == Engine::SQLite
               ? QStringLiteral("0")
               : QStringLiteral("COALESCE(NULLIF(current_setting('qmk.part', true), ''), '0')"
                                "::integer");
}

// The unique key an upsert meets: the part belongs to it on PostgreSQL only.
QString conflictKey(const char* keys, Engine engine)
{
    return engine == Engine::SQLite ? QLatin1String(keys) + QString()
                                    : QLatin1String(keys) + QStringLiteral(", Part");
}

// The update part of an upsert into table that adds the excluded row's sums.
QString addSums(const QString& table, Engine engine)
{
    const QString stored = storedColumnPrefix(table, engine);
    QStringList sets;
    for (const QString& c : sumColumns()) {
        sets << QStringLiteral("%1 = %2%1 + excluded.%1").arg(c, stored);
    }
    return sets.join(QStringLiteral(", "));
}

// A print data row's keys in tblMonthCost (row: NEW, OLD or an alias).
QString recordKeys(const QString& row)
{
    return QStringLiteral("substr(%1.dbDateTime, 1, 7), %1.UserID, %1.PrinterID, %1.ComputerName,"
                          " COALESCE(%1.MediaSize, '')")
        .arg(row);
}

// Adds a print data row (row: NEW or OLD) to tblMonthCost in the session's part, or takes it away
// (subtract) and drops the part's row once it comes to nothing.
QStringList countRecord(const QString& row, bool subtract, Engine engine)
{
    const QString sign = subtract ? QStringLiteral("-") : QString();
    const QString values = QStringLiteral("%1, %2, %3 1, %3 %4.DocumentPages, %3 %4.SidesOfPaper,"
                                          " %3 %4.SheetsOfPaper, %3 COALESCE(%4.ColorPages, 0)")
                               .arg(recordKeys(row), currentPart(engine), sign, row);
    QStringList out{QStringLiteral("INSERT INTO tblMonthCost (%1, Part, %2) VALUES (%3)"
                                   " ON CONFLICT (%4) DO UPDATE SET %5;")
                        .arg(QLatin1String(kCostKeys), QLatin1String(kSums), values,
                             conflictKey(kCostKeys, engine),
                             addSums(QLatin1String(kCostTotalsTable), engine))};
    if (subtract) {
        out << QStringLiteral("DELETE FROM tblMonthCost WHERE Month = substr(%1.dbDateTime, 1, 7)"
                              " AND UserID = %1.UserID AND PrinterID = %1.PrinterID"
                              " AND ComputerName = %1.ComputerName"
                              " AND MediaSize = COALESCE(%1.MediaSize, '') AND Part = %2 AND %3;")
                   .arg(row, currentPart(engine), QLatin1String(kNoSums));
    }
    return out;
}

// Adds the print data rows of from (with where, when given; the rows named s) to tblMonthCost,
// grouped, in the session's part.
QString addGrouped(const QString& from, const QString& where, Engine engine)
{
    return QStringLiteral("INSERT INTO tblMonthCost (%1, Part, %2) SELECT %3, %4, COUNT(*),"
                          " SUM(s.DocumentPages), SUM(s.SidesOfPaper), SUM(s.SheetsOfPaper),"
                          " SUM(COALESCE(s.ColorPages, 0)) FROM %5 AS s%6 GROUP BY %3"
                          " ON CONFLICT (%7) DO UPDATE SET %8")
        .arg(QLatin1String(kCostKeys), QLatin1String(kSums), recordKeys(QStringLiteral("s")),
             currentPart(engine), from,
             where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where,
             conflictKey(kCostKeys, engine), addSums(QLatin1String(kCostTotalsTable), engine));
}

// Adds a tblMonthCost row (NEW or OLD) to its user's section in the same part, or takes it away;
// a user without a user row counts in no section.
QStringList countInSection(const QString& row, bool subtract, Engine engine)
{
    const QString sign = subtract ? QStringLiteral("-") : QString();
    QStringList sums;
    for (const QString& c : sumColumns()) {
        sums << QStringLiteral("%1 %2.%3").arg(sign, row, c);
    }
    QStringList out{
        QStringLiteral("INSERT INTO tblMonthSectionCost (%1, Part, %2) SELECT %3.Month, SectionID,"
                       " %3.PrinterID, %3.MediaSize, %3.Part, %4 FROM tblUserInfo"
                       " WHERE UserID = %3.UserID ON CONFLICT (%5) DO UPDATE SET %6;")
            .arg(QLatin1String(kSectionKeys), QLatin1String(kSums), row,
                 sums.join(QStringLiteral(", ")), conflictKey(kSectionKeys, engine),
                 addSums(QLatin1String(kSectionCostTable), engine))};
    if (subtract) {
        out << QStringLiteral("DELETE FROM tblMonthSectionCost WHERE Month = %1.Month"
                              " AND PrinterID = %1.PrinterID AND MediaSize = %1.MediaSize"
                              " AND Part = %1.Part AND %2;")
                   .arg(row, QLatin1String(kNoSums));
    }
    return out;
}

// Adds every month of a user (user: NEW.UserID or OLD.UserID) to section, part by part, or takes
// them away. What comes to 0 stays: finding it again would cost a pass over the section's rows.
QString moveUser(const QString& user, const QString& section, bool add, Engine engine)
{
    const QString sign = add ? QString() : QStringLiteral("-");
    QStringList sums;
    for (const QString& c : sumColumns()) {
        sums << QStringLiteral("%1SUM(%2)").arg(sign, c);
    }
    return QStringLiteral(
               "INSERT INTO tblMonthSectionCost (%1, Part, %2) SELECT Month, %3, PrinterID,"
               " MediaSize, Part, %4 FROM tblMonthCost WHERE UserID = %5"
               " GROUP BY Month, PrinterID, MediaSize, Part ON CONFLICT (%6) DO UPDATE SET %7;")
        .arg(QLatin1String(kSectionKeys), QLatin1String(kSums), section,
             sums.join(QStringLiteral(", ")), user, conflictKey(kSectionKeys, engine),
             addSums(QLatin1String(kSectionCostTable), engine));
}

// The cost totals made from the print data and the users' sections as they are, in part 0.
QStringList fillTotals()
{
    return {
        QStringLiteral("INSERT INTO tblMonthCost (%1, %2) SELECT substr(dbDateTime, 1, 7), UserID,"
                       " PrinterID, ComputerName, COALESCE(MediaSize, ''), COUNT(*),"
                       " SUM(DocumentPages), SUM(SidesOfPaper), SUM(SheetsOfPaper),"
                       " SUM(COALESCE(ColorPages, 0)) FROM tblPrintingData GROUP BY 1, 2, 3, 4, 5")
            .arg(QLatin1String(kCostKeys), QLatin1String(kSums)),
        QStringLiteral("INSERT INTO tblMonthSectionCost (%1, %2) SELECT m.Month, u.SectionID,"
                       " m.PrinterID, m.MediaSize, SUM(m.Jobs), SUM(m.DocumentPages),"
                       " SUM(m.SidesOfPaper), SUM(m.SheetsOfPaper), SUM(m.ColorPages)"
                       " FROM tblMonthCost AS m INNER JOIN tblUserInfo AS u ON m.UserID = u.UserID"
                       " GROUP BY m.Month, u.SectionID, m.PrinterID, m.MediaSize")
            .arg(QLatin1String(kSectionKeys), QLatin1String(kSums)),
    };
}

QStringList totalsTables(Engine engine)
{
    const bool sqlite = engine == Engine::SQLite;
    const QString big = sqlite ? QStringLiteral("INTEGER") : QStringLiteral("BIGINT");
    const QString sums = QStringLiteral("Part INTEGER NOT NULL DEFAULT 0, Jobs %1 NOT NULL,"
                                        " DocumentPages %1 NOT NULL, SidesOfPaper %1 NOT NULL,"
                                        " SheetsOfPaper %1 NOT NULL, ColorPages %1 NOT NULL")
                             .arg(big);
    const QString rowid = sqlite ? QStringLiteral(" WITHOUT ROWID") : QString();
    return QStringList{
               QStringLiteral(
                   "CREATE TABLE tblMonthCost (Month TEXT NOT NULL, UserID INTEGER NOT NULL,"
                   " PrinterID INTEGER NOT NULL, ComputerName %1 NOT NULL,"
                   " MediaSize TEXT NOT NULL, %2, PRIMARY KEY (%3))%4")
                   .arg(sqlite ? QStringLiteral("TEXT COLLATE NOCASE") : QStringLiteral("CITEXT"),
                        sums, conflictKey(kCostKeys, engine), rowid),
               // A user's months: for the user's budget and for a user who is added, removed or
               // moved.
               QStringLiteral("CREATE INDEX ixMonthCostUser ON tblMonthCost (UserID, Month)"),
               QStringLiteral("CREATE TABLE tblMonthSectionCost (Month TEXT NOT NULL,"
                              " SectionID INTEGER NOT NULL, PrinterID INTEGER NOT NULL,"
                              " MediaSize TEXT NOT NULL, %1, PRIMARY KEY (%2))%3")
                   .arg(sums, conflictKey(kSectionKeys, engine), rowid),
           } +
           fillTotals();
}

QStringList totalsTriggers(Engine engine)
{
    const QString newRow = QStringLiteral("NEW");
    const QString oldRow = QStringLiteral("OLD");
    QStringList out;
    const auto trigger = [&](const char* name, const char* event, const QString& when,
                             const QStringList& body) {
        out << rowTrigger(engine, QLatin1String(name), QLatin1String(event), when, body);
    };
    if (engine == Engine::SQLite) {
        trigger(kCostTotalsInsertTrigger, "AFTER INSERT ON tblPrintingData", {},
                countRecord(newRow, false, engine));
    } else {
        // Once a statement, on the rows it added, grouped: a batch costs one statement here.
        out << QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS"
                              " $$BEGIN %2; RETURN NULL; END$$")
                   .arg(QLatin1String(kCostTotalsInsertTrigger),
                        addGrouped(QStringLiteral("added"), {}, engine))
            << QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON tblPrintingData REFERENCING NEW"
                              " TABLE AS added FOR EACH STATEMENT EXECUTE FUNCTION %1()")
                   .arg(QLatin1String(kCostTotalsInsertTrigger));
    }
    trigger(kCostTotalsDeleteTrigger, "AFTER DELETE ON tblPrintingData", {},
            countRecord(oldRow, true, engine));
    // A row changed by hand: its old values out, its new ones in.
    trigger(kCostTotalsUpdateTrigger,
            "AFTER UPDATE OF UserID, PrinterID, ComputerName, DocumentPages, SidesOfPaper,"
            " SheetsOfPaper, dbDateTime, ColorPages, MediaSize ON tblPrintingData",
            {}, countRecord(oldRow, true, engine) + countRecord(newRow, false, engine));
    trigger(kSectionCostInsertTrigger, "AFTER INSERT ON tblMonthCost", {},
            countInSection(newRow, false, engine));
    trigger(kSectionCostUpdateTrigger, "AFTER UPDATE ON tblMonthCost", {},
            countInSection(oldRow, true, engine) + countInSection(newRow, false, engine));
    trigger(kSectionCostDeleteTrigger, "AFTER DELETE ON tblMonthCost", {},
            countInSection(oldRow, true, engine));
    const QString oldUser = QStringLiteral("OLD.UserID");
    const QString newUser = QStringLiteral("NEW.UserID");
    const QString oldSection = QStringLiteral("OLD.SectionID");
    const QString newSection = QStringLiteral("NEW.SectionID");
    trigger("trgUserSectionCostInsert", "AFTER INSERT ON tblUserInfo", {},
            {moveUser(newUser, newSection, true, engine)});
    trigger("trgUserSectionCostDelete", "AFTER DELETE ON tblUserInfo", {},
            {moveUser(oldUser, oldSection, false, engine)});
    const SqlDialect& sql = SqlDialect::of(engine);
    trigger("trgUserSectionCostUpdate", "AFTER UPDATE OF UserID, SectionID ON tblUserInfo",
            sql.differs(oldUser, newUser) + QStringLiteral(" OR ") +
                sql.differs(oldSection, newSection),
            {moveUser(oldUser, oldSection, false, engine),
             moveUser(newUser, newSection, true, engine)});
    return out;
}

// The price list, the budgets and their notices, the outbox, the monthly runs and the users'
// mail addresses: plain integers and text, the same on both engines.
QStringList listTables()
{
    return {
        QStringLiteral("CREATE TABLE tblPrice (PrinterID INTEGER NOT NULL, MediaSize TEXT NOT NULL,"
                       " ValidFrom TEXT NOT NULL, PageMono BIGINT NOT NULL DEFAULT 0,"
                       " PageColor BIGINT NOT NULL DEFAULT 0, Sheet BIGINT NOT NULL DEFAULT 0,"
                       " TwoSided BIGINT NOT NULL DEFAULT 0,"
                       " PRIMARY KEY (PrinterID, MediaSize, ValidFrom))"),
        QStringLiteral("CREATE TABLE tblBudget (Kind TEXT NOT NULL, KeyID INTEGER NOT NULL,"
                       " Unit TEXT NOT NULL, MonthlyLimit BIGINT NOT NULL,"
                       " WarnPercent INTEGER NOT NULL, PRIMARY KEY (Kind, KeyID))"),
        QStringLiteral("CREATE TABLE tblBudgetNotice (Month TEXT NOT NULL, Kind TEXT NOT NULL,"
                       " KeyID INTEGER NOT NULL, Level INTEGER NOT NULL, Used BIGINT NOT NULL,"
                       " MonthlyLimit BIGINT NOT NULL, NoticedAt TEXT NOT NULL,"
                       " PRIMARY KEY (Month, Kind, KeyID, Level))"),
        QStringLiteral("CREATE TABLE tblMailOutbox (MailID INTEGER NOT NULL PRIMARY KEY,"
                       " MailKey TEXT NOT NULL UNIQUE, Recipient TEXT NOT NULL,"
                       " Subject TEXT NOT NULL, MessageID TEXT NOT NULL, Message TEXT NOT NULL,"
                       " State INTEGER NOT NULL DEFAULT 0, Attempts INTEGER NOT NULL DEFAULT 0,"
                       " QueuedAt TEXT NOT NULL, NextAttempt TEXT NOT NULL,"
                       " ClaimedUntil TEXT NOT NULL DEFAULT '', SentAt TEXT NOT NULL DEFAULT '',"
                       " LastError TEXT NOT NULL DEFAULT '')"),
        QStringLiteral("CREATE INDEX ixMailOutboxDue ON tblMailOutbox (State, NextAttempt)"),
        QStringLiteral("CREATE TABLE tblMailDone (Job TEXT NOT NULL PRIMARY KEY,"
                       " DoneAt TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE tblUserMail (UserID INTEGER NOT NULL PRIMARY KEY,"
                       " MailAddress TEXT NOT NULL)"),
    };
}

QStringList build(Engine engine)
{
    return totalsTables(engine) + totalsTriggers(engine) + listTables();
}

} // namespace

const QStringList& costStatements(Engine engine)
{
    static const QStringList sqlite = build(Engine::SQLite);
    static const QStringList postgresql = build(Engine::PostgreSQL);
    return engine == Engine::SQLite ? sqlite : postgresql;
}

QString addRecordsToCostTotals(const QString& where, Engine engine)
{
    return addGrouped(QStringLiteral("tblPrintingData"), where, engine);
}

QStringList rebuildCostTotals()
{
    return QStringList{QStringLiteral("DELETE FROM tblMonthSectionCost"),
                       QStringLiteral("DELETE FROM tblMonthCost")} +
           fillTotals();
}

} // namespace qmk
