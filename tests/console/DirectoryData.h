#pragma once
// An invented office's directory for the directory sync's tests and benchmark: users in a tree
// of OUs under ou=People, written as an LDIF for slapd and as the same data in a CSV file.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace qmk::test {

struct DirectoryPerson {
    QString uid;
    QString displayName;
    QStringList path; // OUs from the top down
};

class DirectoryData {
public:
    static constexpr char kBase[] = "ou=People,dc=example,dc=com";

    QList<DirectoryPerson> people;

    // count users over a three-level tree (Sales > East > Retail, ...), some at each level.
    static DirectoryData office(int count);

    // The DN of an OU path (empty: the base) and of a person.
    static QString dnOf(const QStringList& path);
    static QString dnOf(const DirectoryPerson& person);

    // The base, every OU on the people's paths and the people, as slapadd takes them.
    QByteArray ldif() const;
    // One line per person: user name, the path joined by '/', the display name.
    QByteArray csv() const;
    // One person's entry (slapadd), or the record that adds it (ldapmodify).
    static QByteArray addRecord(const DirectoryPerson& person, bool change = false);
};

} // namespace qmk::test
