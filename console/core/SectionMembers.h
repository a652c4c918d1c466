#pragma once
// Who belongs to which section: tblUserInfo.SectionID, 0 for a user in no section.

#include <QList>
#include <QSqlDatabase>
#include <QStringList>

namespace qmk::console {

// A user and their section (0: none).
struct UserSection {
    QString name;
    int sectionId = 0;
};
// Every user, in the order they were added. Throws DatabaseError.
QList<UserSection> allUsers(const QSqlDatabase& db);
// The names of the users in no section. Throws DatabaseError.
QStringList usersWithoutSection(const QSqlDatabase& db);
// The names of the members of one section. Throws DatabaseError.
QStringList sectionMembers(const QSqlDatabase& db, int sectionId);
// Puts every user named in withoutSection into no section and every user named in members into
// sectionId, in one transaction: a failure leaves every user as it was. Names compare without
// regard to ASCII letter case; a name on several rows moves them all. The caller holds the
// console lock. Throws DatabaseError.
void registerMembers(const QSqlDatabase& db, int sectionId, const QStringList& withoutSection,
                     const QStringList& members);

} // namespace qmk::console
