#include "shared/db/SectionTotalsSchema.h"

#include "shared/db/DatabaseTarget.h"
#include "shared/db/MonthTotalsSchema.h"
#include "shared/db/SqlDialect.h"

namespace qmk {

namespace {

// The upsert that adds the selected pages to tblMonthSection.
QString addToSection(const QString& select, Engine engine)
{
    // The amount may be negative, so the same upsert also takes pages away: 30 stored and -12
    // selected leave 18. A select passed in must have a WHERE clause, since SQLite would otherwise
    // read ON CONFLICT as the ON of a join.
    return QStringLiteral(
               "INSERT INTO tblMonthSection (Month, SectionID, DocumentPages) %1"
               " ON CONFLICT (Month, SectionID)"
               " DO UPDATE SET DocumentPages = %2DocumentPages + excluded.DocumentPages;")
        .arg(select, storedColumnPrefix(QStringLiteral("tblMonthSection"), engine));
}

// Adds (or takes away) every month of user `user` in section `section`.
QString moveUser(const QString& user, const QString& section, bool add, Engine engine)
{
    // Gives one row per month of the user: months of 10 and 5 pages to be taken away are selected
    // as -10 and -5.
    return addToSection(QStringLiteral("SELECT Month, %2, %3DocumentPages FROM tblMonthUser"
                                       " WHERE UserID = %1")
                            .arg(user, section, add ? QString() : QStringLiteral("-")),
                        engine);
}

// Adds `pages` to month `month` of the section of user `user`, when the user has a row.
QString addPages(const QString& month, const QString& user, const QString& pages, Engine engine)
{
    // Without a user row the select is empty and nothing is written; those months are added by
    // trgUserSectionInsert if the user arrives later.
    return addToSection(
        QStringLiteral("SELECT %1, SectionID, %3 FROM tblUserInfo WHERE UserID = %2")
            .arg(month, user, pages),
        engine);
}

QStringList build(Engine engine)
{
    const bool sqlite = engine == Engine::SQLite;
    QStringList out{
        QStringLiteral("CREATE TABLE tblMonthSection (Month TEXT NOT NULL,"
                       " SectionID INTEGER NOT NULL, DocumentPages %1 NOT NULL,"
                       " PRIMARY KEY (Month, SectionID))%2")
            .arg(sqlite ? QStringLiteral("INTEGER") : QStringLiteral("BIGINT"),
                 sqlite ? QStringLiteral(" WITHOUT ROWID") : QString()),
        // A user's months, for a user who is added, removed or moved.
        QStringLiteral("CREATE INDEX ixMonthUserUser ON tblMonthUser (UserID)"),
        QStringLiteral("INSERT INTO tblMonthSection (Month, SectionID, DocumentPages)"
                       " SELECT m.Month, u.SectionID, SUM(m.DocumentPages) FROM tblMonthUser AS m"
                       " INNER JOIN tblUserInfo AS u ON m.UserID = u.UserID"
                       " GROUP BY m.Month, u.SectionID ORDER BY m.Month, u.SectionID"),
    };
    const auto trigger = [&](const char* name, const char* event, const QString& when,
                             const QStringList& body) {
        out << rowTrigger(engine, QLatin1String(name), QLatin1String(event), when, body);
    };
    trigger("trgMonthUserSectionInsert", "AFTER INSERT ON tblMonthUser", {},
            {addPages(QStringLiteral("NEW.Month"), QStringLiteral("NEW.UserID"),
                      QStringLiteral("NEW.DocumentPages"), engine)});
    trigger("trgMonthUserSectionUpdate", "AFTER UPDATE OF DocumentPages ON tblMonthUser",
            QStringLiteral("NEW.DocumentPages <> OLD.DocumentPages"),
            {addPages(QStringLiteral("NEW.Month"), QStringLiteral("NEW.UserID"),
                      QStringLiteral("NEW.DocumentPages - OLD.DocumentPages"), engine)});
    trigger("trgMonthUserSectionDelete", "AFTER DELETE ON tblMonthUser", {},
            {addPages(QStringLiteral("OLD.Month"), QStringLiteral("OLD.UserID"),
                      QStringLiteral("-OLD.DocumentPages"), engine)});
    trigger(
        "trgUserSectionInsert", "AFTER INSERT ON tblUserInfo", {},
        {moveUser(QStringLiteral("NEW.UserID"), QStringLiteral("NEW.SectionID"), true, engine)});
    trigger(
        "trgUserSectionDelete", "AFTER DELETE ON tblUserInfo", {},
        {moveUser(QStringLiteral("OLD.UserID"), QStringLiteral("OLD.SectionID"), false, engine)});
    const SqlDialect& sql = SqlDialect::of(engine);
    trigger(
        "trgUserSectionUpdate", "AFTER UPDATE OF UserID, SectionID ON tblUserInfo",
        sql.differs(QStringLiteral("OLD.UserID"), QStringLiteral("NEW.UserID")) +
            QStringLiteral(" OR ") +
            sql.differs(QStringLiteral("OLD.SectionID"), QStringLiteral("NEW.SectionID")),
        {moveUser(QStringLiteral("OLD.UserID"), QStringLiteral("OLD.SectionID"), false, engine),
         moveUser(QStringLiteral("NEW.UserID"), QStringLiteral("NEW.SectionID"), true, engine)});
    return out;
}

} // namespace

const QStringList& sectionTotalsStatements(Engine engine)
{
    // Both lists are built on the first call, and the references returned stay valid until the
    // program ends.
    static const QStringList sqlite = build(Engine::SQLite);
    static const QStringList postgresql = build(Engine::PostgreSQL);
    return engine == Engine::SQLite ? sqlite : postgresql;
}

} // namespace qmk
