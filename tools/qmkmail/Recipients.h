#pragma once
// Who a mail goes to, and at which address: a user's address from the directory (tblUserMail,
// which the directory sync writes), else user@MailUserDomain when that is set, else none; the
// heads of a section from WebSectionHeads, those of the nearest section from it upwards that
// has any; the administrators from MailAdministrators. No address is ever written into code.

#include "shared/cost/Budgets.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace qmk::qmkmail {

struct Person {
    QString user;    // the user name; empty for an administrator's address
    QString address; // empty: none known
};

class Recipients {
public:
    // Reads the users, their addresses and the section tree. Throws DatabaseError.
    Recipients(const QSqlDatabase& db, const QString& sectionHeadsSetting,
               const QString& userDomain, const QStringList& administrators);

    Person user(int userId) const;
    // The heads of the section, or of the nearest above it that has heads.
    QList<Person> headsOf(int sectionId) const;
    // The heads of the user's section, or of the nearest above it.
    QList<Person> headsOfUser(int userId) const;
    // Every live section named in WebSectionHeads with its own heads, by SectionID.
    QList<std::pair<int, QList<Person>>> headedSections() const;
    QList<Person> administrators() const;

private:
    Person person(const QString& userName) const;

    struct User {
        QString name;
        int section = 0;
        QString address;
    };
    QHash<int, User> m_users;
    QHash<QString, int> m_byName;    // folded
    QHash<int, QStringList> m_heads; // section -> head user names
    SectionChains m_chains;
    QString m_domain;
    QStringList m_administrators;
};

} // namespace qmk::qmkmail
