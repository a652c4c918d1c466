#pragma once
// The mail settings (shared/Settings.h: MailServer, MailTls, MailAuthFile, MailCaFile, MailFrom,
// MailAdministrators, MailUserDomain, MailTimeout), read once per run, and the mail server's
// user name and password, read from their file only when the server is asked.

#include <QString>
#include <QStringList>
#include <variant>

namespace qmk {
class TdmRegistryCtl;
}

namespace qmk::qmkmail {

struct MailConfig {
    QString url;      // smtp://host[:port] or smtps://host[:port]
    bool tls = true;  // false: plain SMTP to a server on this computer (MailTls "none")
    QString authFile; // the user name and password, two lines; empty file: no authentication
    QString caFile;   // empty: the system's CAs
    QString from;
    QStringList administrators;
    QString userDomain; // a user's address when the directory gives none: user@domain
    int timeoutSeconds = 60;
};

// The settings, or what is wrong with them (not set up, a wrong URL or address, plain SMTP to
// another computer).
std::variant<MailConfig, QString> readMailConfig(const TdmRegistryCtl& registry);

// The addresses of a setting, separated by blanks, commas or semicolons; those that are no plain
// address are left out.
QStringList addressList(const QString& setting);

struct Credentials {
    QByteArray user;
    QByteArray password; // both empty: no authentication
};
// From the credential systemd hands the service ($CREDENTIALS_DIRECTORY/mail-auth), else from
// the file. Throws SecretFileError saying what is wrong, also for a password without a user.
Credentials readCredentials(const QString& file);

} // namespace qmk::qmkmail
