#include "shared/db/SectionTotalsSchema.h"

namespace qmk {

namespace {

// Adds (or takes away) every month of user `user` in section `section`.
QString moveUser(const QString& user, const QString& section, bool add)
{
    return QStringLiteral("INSERT INTO tblMonthSection (Month, SectionID, DocumentPages)"
                          " SELECT Month, %2, %3DocumentPages FROM tblMonthUser"
                          " WHERE UserID = %1 ON CONFLICT (Month, SectionID)"
                          " DO UPDATE SET DocumentPages = DocumentPages + excluded.DocumentPages;")
        .arg(user, section, add ? QString() : QStringLiteral("-"));
}

// Adds `pages` to month `month` of the section of user `user`, when the user has a row.
QString addPages(const QString& month, const QString& user, const QString& pages)
{
    return QStringLiteral("INSERT INTO tblMonthSection (Month, SectionID, DocumentPages)"
                          " SELECT %1, SectionID, %3 FROM tblUserInfo WHERE UserID = %2"
                          " ON CONFLICT (Month, SectionID)"
                          " DO UPDATE SET DocumentPages = DocumentPages + excluded.DocumentPages;")
        .arg(month, user, pages);
}

} // namespace

const QStringList& sectionTotalsStatements()
{
    static const QStringList statements{
        QStringLiteral("CREATE TABLE tblMonthSection (Month TEXT NOT NULL,"
                       " SectionID INTEGER NOT NULL, DocumentPages INTEGER NOT NULL,"
                       " PRIMARY KEY (Month, SectionID)) WITHOUT ROWID"),
        // A user's months, for a user who is added, removed or moved.
        QStringLiteral("CREATE INDEX ixMonthUserUser ON tblMonthUser (UserID)"),
        QStringLiteral("INSERT INTO tblMonthSection (Month, SectionID, DocumentPages)"
                       " SELECT m.Month, u.SectionID, SUM(m.DocumentPages) FROM tblMonthUser AS m"
                       " INNER JOIN tblUserInfo AS u ON m.UserID = u.UserID"
                       " GROUP BY m.Month, u.SectionID"),
        QStringLiteral("CREATE TRIGGER trgMonthUserSectionInsert AFTER INSERT ON tblMonthUser"
                       " BEGIN %1 END")
            .arg(addPages(QStringLiteral("NEW.Month"), QStringLiteral("NEW.UserID"),
                          QStringLiteral("NEW.DocumentPages"))),
        QStringLiteral("CREATE TRIGGER trgMonthUserSectionUpdate AFTER UPDATE OF DocumentPages"
                       " ON tblMonthUser WHEN NEW.DocumentPages <> OLD.DocumentPages BEGIN %1 END")
            .arg(addPages(QStringLiteral("NEW.Month"), QStringLiteral("NEW.UserID"),
                          QStringLiteral("NEW.DocumentPages - OLD.DocumentPages"))),
        QStringLiteral("CREATE TRIGGER trgMonthUserSectionDelete AFTER DELETE ON tblMonthUser"
                       " BEGIN %1 END")
            .arg(addPages(QStringLiteral("OLD.Month"), QStringLiteral("OLD.UserID"),
                          QStringLiteral("-OLD.DocumentPages"))),
        QStringLiteral("CREATE TRIGGER trgUserSectionInsert AFTER INSERT ON tblUserInfo"
                       " BEGIN %1 END")
            .arg(moveUser(QStringLiteral("NEW.UserID"), QStringLiteral("NEW.SectionID"), true)),
        QStringLiteral("CREATE TRIGGER trgUserSectionDelete AFTER DELETE ON tblUserInfo"
                       " BEGIN %1 END")
            .arg(moveUser(QStringLiteral("OLD.UserID"), QStringLiteral("OLD.SectionID"), false)),
        QStringLiteral("CREATE TRIGGER trgUserSectionUpdate AFTER UPDATE OF UserID, SectionID"
                       " ON tblUserInfo WHEN OLD.UserID IS NOT NEW.UserID"
                       " OR OLD.SectionID IS NOT NEW.SectionID BEGIN %1 %2 END")
            .arg(moveUser(QStringLiteral("OLD.UserID"), QStringLiteral("OLD.SectionID"), false),
                 moveUser(QStringLiteral("NEW.UserID"), QStringLiteral("NEW.SectionID"), true)),
    };
    return statements;
}

} // namespace qmk
