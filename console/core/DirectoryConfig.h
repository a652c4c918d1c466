#pragma once
// The directory sync's settings (see shared/Settings.h), read once per run, and the bind
// password, read from its file only when a bind needs it.

#include <QByteArray>
#include <QString>
#include <variant>

namespace qmk {
class TdmRegistryCtl;
}

namespace qmk::console {

struct LdapConfig {
    enum class Bind { Simple, External, Anonymous };
    QString uri;
    bool startTls = false;
    Bind bind = Bind::Simple;
    QString bindDn;
    QString passwordFile;
    QString caFile, certFile, keyFile;
    QString baseDn;
    QString filter;
    QString userAttribute, nameAttribute;
    bool sectionsFromOuPath = true; // else from sectionAttribute
    QString sectionAttribute;
    QString sectionKeyAttribute;
    int timeoutSeconds = 30;
};

struct DirectoryConfig {
    enum class Source { Ldap, Csv };
    Source source = Source::Ldap;
    LdapConfig ldap;
    QString csvFile;
    QString separator = QStringLiteral("/");
    int maxMovePercent = 10;
    bool ownAllSections = false;
};

// The settings, or what is wrong with them (not set up, an unknown value, a missing one).
std::variant<DirectoryConfig, QString> readDirectoryConfig(const TdmRegistryCtl& registry);

// The bind password: from the credential systemd hands the timer's service
// ($CREDENTIALS_DIRECTORY/dirsync-bind-password) when there is one, else from file, which must be
// a regular file that other users cannot read or write. One line break at its end is not part
// of it. Throws DirectoryError saying what is wrong.
QByteArray readBindPassword(const QString& file);

} // namespace qmk::console
