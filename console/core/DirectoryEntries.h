#pragma once
// What a directory says about users and their sections, read from LDAP or a CSV file before the
// database is touched: each user's name, display name and section path (the names from the top
// section down), and the sections that carry a lasting key of their own (an OU's entryUUID), so
// that a renamed OU stays the same section.

#include <QList>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace qmk::console {

struct DirectoryUser {
    QString name;
    QString displayName; // empty: the directory gives none
    QStringList path;    // empty: the user is in no section
};

struct DirectorySection {
    QStringList path;
    QString key; // the directory's lasting key; empty: the section is known by its path
};

struct DirectorySnapshot {
    QString source; // how messages name it: the LDAP URI or the CSV file
    QList<DirectoryUser> users;
    QList<DirectorySection> sections; // only those with a lasting key
    QStringList warnings;             // entries left out, and why
};

// A directory that cannot be read as a whole: nothing of it is used.
class DirectoryError : public std::runtime_error {
public:
    explicit DirectoryError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

} // namespace qmk::console
