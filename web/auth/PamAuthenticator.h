#pragma once
// Checks an account's password with PAM, under the service's PAM configuration
// (/etc/pam.d/<service>), and whether an account may still be used and belongs to a group. Run
// by the sign-in helper (qmkWebAuth), the one process of the web view that may read the password
// store; one check at a time, as PAM's modules are not all safe in several threads at once.

#include "web/signin/SignInProtocol.h"

#include <QByteArray>
#include <QString>

namespace qmk::web {

class PamAuthenticator {
public:
    // service: the PAM service name; configDir: a folder of PAM configurations to use instead of
    // /etc/pam.d (empty: the system's); adminGroup: the administrators' group (empty: none).
    PamAuthenticator(QString service, QString configDir, QString adminGroup);

    // The password, then the account (pam_acct_mgmt): Accepted with the account's name as PAM
    // settles it; PasswordExpired or AccountExpired when the password is right but the account
    // needs a new one first or may no longer be used; Refused for a wrong password or an unknown
    // account; Failed when PAM cannot say. PAM's own delay after a failure is not kept: the web
    // view limits the attempts and makes every failure take as long as the slowest check.
    SignInAnswer authenticate(const QByteArray& account, const QByteArray& password) const;

    // The account alone, as for a session that goes on: Accepted while it may be used.
    SignInAnswer check(const QByteArray& account) const;

    // Whether the account has the group as its primary group or is a listed member of it.
    static bool inGroup(const QString& account, const QString& group);

private:
    SignInAnswer run(const QByteArray& account, const QByteArray* password) const;

    QByteArray m_service;
    QByteArray m_configDir;
    QString m_adminGroup;
};

} // namespace qmk::web
