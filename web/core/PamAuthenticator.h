#pragma once
// Checks a user name and password with PAM, under the service's PAM configuration
// (/etc/pam.d/<service>), and whether an account belongs to a group.

#include <QString>
#include <optional>

namespace qmk::web {

class PamAuthenticator {
public:
    // service: the PAM service name; configDir: a folder of PAM configurations to use instead of
    // /etc/pam.d (empty: the system's).
    PamAuthenticator(QString service, QString configDir = {});

    // The account's name as PAM settles it when the password is right and the account may be
    // used now; none otherwise. PAM's own delay after a failure is not kept: sign-in attempts
    // are limited per address instead (SignInLimiter), so a thread never sleeps on a failure.
    std::optional<QString> authenticate(const QString& user, const QString& password) const;

    // Whether the account has the group as its primary group or is a listed member of it.
    static bool inGroup(const QString& user, const QString& group);

private:
    QString m_service;
    QString m_configDir;
};

} // namespace qmk::web
