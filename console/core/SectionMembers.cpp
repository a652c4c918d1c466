#include "console/core/SectionMembers.h"

#include "shared/db/Sql.h"
#include "shared/db/Transaction.h"

namespace qmk::console {

namespace {

// The database's own order: the order in which the users were added.
const QString kWithoutSection = QStringLiteral("SELECT UserName\n"
                                               " FROM tblUserInfo\n"
                                               " WHERE SectionID = 0\n"
                                               " ORDER BY UserID;");
const QString kMembers = QStringLiteral("SELECT UserName\n"
                                        " FROM tblUserInfo\n"
                                        " WHERE SectionID = :SectionID\n"
                                        " ORDER BY UserID;");
const QString kAllUsers = QStringLiteral("SELECT UserName, SectionID\n"
                                         " FROM tblUserInfo\n"
                                         " ORDER BY UserID;");
const QString kRegister = QStringLiteral("UPDATE tblUserInfo\n"
                                         " SET SectionID = :SectionID\n"
                                         " WHERE UserName=:UserName;");

// Expects every placeholder to be bound already. The query is moved from, so the caller must not
// use q afterwards.
QStringList names(QSqlQuery& q)
{
    execQuery(q);
    return firstColumn(std::move(q));
}

} // namespace

QList<UserSection> allUsers(const QSqlDatabase& db)
{
    QSqlQuery q = prepareQuery(db, kAllUsers);
    execQuery(q);
    QList<UserSection> out;
    while (q.next()) {
        out.append({q.value(0).toString(), q.value(1).toInt()});
    }
    checkQuery(q);
    return out;
}

QStringList usersWithoutSection(const QSqlDatabase& db)
{
    QSqlQuery q = prepareQuery(db, kWithoutSection);
    return names(q);
}

QStringList sectionMembers(const QSqlDatabase& db, int sectionId)
{
    QSqlQuery q = prepareQuery(db, kMembers);
    q.bindValue(QStringLiteral(":SectionID"), sectionId);
    return names(q);
}

void registerMembers(const QSqlDatabase& db, int sectionId, const QStringList& withoutSection,
                     const QStringList& members)
{
    Transaction transaction(db);
    QSqlQuery q = prepareQuery(db, kRegister);
    // The pairs hold pointers, so the lists are not copied. Section 0 comes first: a name in both
    // lists is set to 0 and then to sectionId, and so ends as a member. Users in neither list are
    // left alone.
    for (const auto& [id, list] : {std::pair{0, &withoutSection}, std::pair{sectionId, &members}}) {
        for (const QString& name : *list) {
            q.bindValue(QStringLiteral(":SectionID"), id);
            q.bindValue(QStringLiteral(":UserName"), name);
            execQuery(q);
        }
    }
    transaction.commit();
}

} // namespace qmk::console
