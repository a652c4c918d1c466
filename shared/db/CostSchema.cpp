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

// The update part of an upsert into table that adds the excluded row's sums.
QString addSums(const QString& table, Engine engine)
{
    const QString stored = storedColumnPrefix(table, engine);
    QStringList sets;
    for (const QString& c : QLatin1String(kSums).toString().split(QStringLiteral(", "))) {
        sets << QStringLiteral("%1 = %2%1 + excluded.%1").arg(c, stored);
    }
    return sets.join(QStringLiteral(", "));
}

// Adds a print data row (row: NEW or OLD) to tblMonthCost, or takes it away (sign "-") and drops
// the totals row once it counts no record.
QStringList countRecord(const QString& row, const QString& sign, Engine engine)
{
    const QString values =
        QStringLiteral("substr(%1.dbDateTime, 1, 7), %1.UserID, %1.PrinterID, %1.ComputerName,"
                       " COALESCE(%1.MediaSize, ''), %2 1, %2 %1.DocumentPages, %2 %1.SidesOfPaper,"
                       " %2 %1.SheetsOfPaper, %2 COALESCE(%1.ColorPages, 0)")
            .arg(row, sign);
    QStringList out{QStringLiteral("INSERT INTO tblMonthCost (%1, %2) VALUES (%3)"
                                   " ON CONFLICT (%1) DO UPDATE SET %4;")
                        .arg(QLatin1String(kCostKeys), QLatin1String(kSums), values,
                             addSums(QLatin1String(kCostTotalsTable), engine))};
    if (!sign.isEmpty()) {
        out << QStringLiteral("DELETE FROM tblMonthCost WHERE Month = substr(%1.dbDateTime, 1, 7)"
                              " AND UserID = %1.UserID AND PrinterID = %1.PrinterID"
                              " AND ComputerName = %1.ComputerName"
                              " AND MediaSize = COALESCE(%1.MediaSize, '') AND Jobs <= 0;")
                   .arg(row);
    }
    return out;
}

// Adds a tblMonthCost row (NEW or OLD) to its user's section, or takes it away; a user without
// a user row counts in no section.
QStringList countInSection(const QString& row, const QString& sign, Engine engine)
{
    QStringList sums;
    for (const QString& c : QLatin1String(kSums).toString().split(QStringLiteral(", "))) {
        sums << QStringLiteral("%1 %2.%3").arg(sign, row, c);
    }
    QStringList out{
        QStringLiteral("INSERT INTO tblMonthSectionCost (%1, %2) SELECT %3.Month, SectionID,"
                       " %3.PrinterID, %3.MediaSize, %4 FROM tblUserInfo WHERE UserID = %3.UserID"
                       " ON CONFLICT (%1) DO UPDATE SET %5;")
            .arg(QLatin1String(kSectionKeys), QLatin1String(kSums), row,
                 sums.join(QStringLiteral(", ")),
                 addSums(QLatin1String(kSectionCostTable), engine))};
    if (!sign.isEmpty()) {
        out << QStringLiteral("DELETE FROM tblMonthSectionCost WHERE Month = %1.Month"
                              " AND PrinterID = %1.PrinterID AND MediaSize = %1.MediaSize"
                              " AND Jobs <= 0;")
                   .arg(row);
    }
    return out;
}

// Adds every month of a user (user: NEW.UserID or OLD.UserID) to section, or takes them away.
// What comes to 0 stays: finding it again would cost a pass over the section's rows per user.
QString moveUser(const QString& user, const QString& section, bool add, Engine engine)
{
    const QString sign = add ? QString() : QStringLiteral("-");
    QStringList sums;
    for (const QString& c : QLatin1String(kSums).toString().split(QStringLiteral(", "))) {
        sums << QStringLiteral("%1SUM(%2)").arg(sign, c);
    }
    return QStringLiteral(
               "INSERT INTO tblMonthSectionCost (%1, %2) SELECT Month, %3, PrinterID,"
               " MediaSize, %4 FROM tblMonthCost WHERE UserID = %5"
               " GROUP BY Month, PrinterID, MediaSize ON CONFLICT (%1) DO UPDATE SET %6;")
        .arg(QLatin1String(kSectionKeys), QLatin1String(kSums), section,
             sums.join(QStringLiteral(", ")), user,
             addSums(QLatin1String(kSectionCostTable), engine));
}

QStringList totalsTables(Engine engine)
{
    const bool sqlite = engine == Engine::SQLite;
    const QString big = sqlite ? QStringLiteral("INTEGER") : QStringLiteral("BIGINT");
    const QString sums = QStringLiteral("Jobs %1 NOT NULL, DocumentPages %1 NOT NULL,"
                                        " SidesOfPaper %1 NOT NULL, SheetsOfPaper %1 NOT NULL,"
                                        " ColorPages %1 NOT NULL")
                             .arg(big);
    const QString rowid = sqlite ? QStringLiteral(" WITHOUT ROWID") : QString();
    return {
        QStringLiteral("CREATE TABLE tblMonthCost (Month TEXT NOT NULL, UserID INTEGER NOT NULL,"
                       " PrinterID INTEGER NOT NULL, ComputerName %1 NOT NULL,"
                       " MediaSize TEXT NOT NULL, %2, PRIMARY KEY (%3))%4")
            .arg(sqlite ? QStringLiteral("TEXT COLLATE NOCASE") : QStringLiteral("CITEXT"), sums,
                 QLatin1String(kCostKeys), rowid),
        QStringLiteral("INSERT INTO tblMonthCost (%1, %2) SELECT substr(dbDateTime, 1, 7), UserID,"
                       " PrinterID, ComputerName, COALESCE(MediaSize, ''), COUNT(*),"
                       " SUM(DocumentPages), SUM(SidesOfPaper), SUM(SheetsOfPaper),"
                       " SUM(COALESCE(ColorPages, 0)) FROM tblPrintingData GROUP BY 1, 2, 3, 4, 5")
            .arg(QLatin1String(kCostKeys), QLatin1String(kSums)),
        // A user's months: for the user's budget and for a user who is added, removed or moved.
        QStringLiteral("CREATE INDEX ixMonthCostUser ON tblMonthCost (UserID, Month)"),
        QStringLiteral("CREATE TABLE tblMonthSectionCost (Month TEXT NOT NULL,"
                       " SectionID INTEGER NOT NULL, PrinterID INTEGER NOT NULL,"
                       " MediaSize TEXT NOT NULL, %1, PRIMARY KEY (%2))%3")
            .arg(sums, QLatin1String(kSectionKeys), rowid),
        QStringLiteral("INSERT INTO tblMonthSectionCost (%1, %2) SELECT m.Month, u.SectionID,"
                       " m.PrinterID, m.MediaSize, SUM(m.Jobs), SUM(m.DocumentPages),"
                       " SUM(m.SidesOfPaper), SUM(m.SheetsOfPaper), SUM(m.ColorPages)"
                       " FROM tblMonthCost AS m INNER JOIN tblUserInfo AS u ON m.UserID = u.UserID"
                       " GROUP BY m.Month, u.SectionID, m.PrinterID, m.MediaSize")
            .arg(QLatin1String(kSectionKeys), QLatin1String(kSums)),
    };
}

QStringList totalsTriggers(Engine engine)
{
    const QString newRow = QStringLiteral("NEW");
    const QString oldRow = QStringLiteral("OLD");
    const QString minus = QStringLiteral("-");
    QStringList out;
    const auto trigger = [&](const char* name, const char* event, const QString& when,
                             const QStringList& body) {
        out << rowTrigger(engine, QLatin1String(name), QLatin1String(event), when, body);
    };
    trigger("trgPrintingDataCostInsert", "AFTER INSERT ON tblPrintingData", {},
            countRecord(newRow, {}, engine));
    trigger(kCostTotalsDeleteTrigger, "AFTER DELETE ON tblPrintingData", {},
            countRecord(oldRow, minus, engine));
    // A row changed by hand: its old values out, its new ones in.
    trigger("trgPrintingDataCostUpdate",
            "AFTER UPDATE OF UserID, PrinterID, ComputerName, DocumentPages, SidesOfPaper,"
            " SheetsOfPaper, dbDateTime, ColorPages, MediaSize ON tblPrintingData",
            {}, countRecord(oldRow, minus, engine) + countRecord(newRow, {}, engine));
    trigger("trgMonthCostSectionInsert", "AFTER INSERT ON tblMonthCost", {},
            countInSection(newRow, {}, engine));
    trigger("trgMonthCostSectionUpdate", "AFTER UPDATE ON tblMonthCost", {},
            countInSection(oldRow, minus, engine) + countInSection(newRow, {}, engine));
    trigger(kSectionCostDeleteTrigger, "AFTER DELETE ON tblMonthCost", {},
            countInSection(oldRow, minus, engine));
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

} // namespace qmk
