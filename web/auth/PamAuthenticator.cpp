#include "web/auth/PamAuthenticator.h"

#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>
#include <vector>

namespace qmk::web {

namespace {

// Answers PAM's hidden prompts with the password; any other prompt gets no answer.
int converse(int count, const pam_message** messages, pam_response** responses, void* data)
{
    auto* out = static_cast<pam_response*>(std::calloc(size_t(count), sizeof(pam_response)));
    if (!out) {
        return PAM_BUF_ERR;
    }
    const char* password = static_cast<const char*>(data);
    for (int i = 0; i < count; ++i) {
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF && password) {
            out[i].resp = strdup(password);
        }
    }
    *responses = out;
    return PAM_SUCCESS;
}

void noDelay(int, unsigned, void*) {}

SignInOutcome outcomeOf(int rc)
{
    switch (rc) {
    case PAM_SUCCESS:
        return SignInOutcome::Accepted;
    case PAM_NEW_AUTHTOK_REQD:
    case PAM_AUTHTOK_EXPIRED:
        return SignInOutcome::PasswordExpired;
    case PAM_ACCT_EXPIRED:
        return SignInOutcome::AccountExpired;
    case PAM_AUTH_ERR:
    case PAM_USER_UNKNOWN:
    case PAM_PERM_DENIED:
    case PAM_MAXTRIES:
    case PAM_CRED_INSUFFICIENT:
        return SignInOutcome::Refused;
    default:
        return SignInOutcome::Failed;
    }
}

} // namespace

PamAuthenticator::PamAuthenticator(QString service, QString configDir, QString adminGroup)
    : m_service(service.toUtf8()), m_configDir(configDir.toUtf8()),
      m_adminGroup(std::move(adminGroup))
{}

SignInAnswer PamAuthenticator::authenticate(const QByteArray& account,
                                            const QByteArray& password) const
{
    return run(account, &password);
}

SignInAnswer PamAuthenticator::check(const QByteArray& account) const
{
    return run(account, nullptr);
}

SignInAnswer PamAuthenticator::run(const QByteArray& account, const QByteArray* password) const
{
    SignInAnswer answer;
    if (account.isEmpty() || account.contains('\0') || (password && password->isEmpty())) {
        answer.outcome = SignInOutcome::Refused;
        return answer;
    }
    const pam_conv conversation{converse,
                                const_cast<char*>(password ? password->constData() : nullptr)};
    pam_handle_t* handle = nullptr;
    int rc = pam_start_confdir(m_service.constData(), account.constData(), &conversation,
                               m_configDir.isEmpty() ? nullptr : m_configDir.constData(), &handle);
    if (rc != PAM_SUCCESS) {
        return answer;
    }
    pam_set_item(handle, PAM_FAIL_DELAY, reinterpret_cast<const void*>(&noDelay));
    if (password) {
        rc = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    }
    if (rc == PAM_SUCCESS) {
        rc = pam_acct_mgmt(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    }
    answer.outcome = outcomeOf(rc);
    if (answer.outcome != SignInOutcome::Failed && answer.outcome != SignInOutcome::Refused) {
        const void* item = nullptr;
        pam_get_item(handle, PAM_USER, &item);
        answer.account =
            QString::fromUtf8(item ? static_cast<const char*>(item) : account.constData());
    }
    pam_end(handle, rc);
    if (answer.outcome == SignInOutcome::Accepted) {
        answer.administrator = !m_adminGroup.isEmpty() && inGroup(answer.account, m_adminGroup);
    }
    return answer;
}

bool PamAuthenticator::inGroup(const QString& account, const QString& group)
{
    const QByteArray name = account.toUtf8();
    const QByteArray groupName = group.toUtf8();
    std::vector<char> buffer(64 * 1024);
    struct group g {};
    struct group* found = nullptr;
    if (getgrnam_r(groupName.constData(), &g, buffer.data(), buffer.size(), &found) != 0 ||
        !found) {
        return false;
    }
    for (char** member = g.gr_mem; member && *member; ++member) {
        if (name == *member) {
            return true;
        }
    }
    std::vector<char> pwBuffer(16 * 1024);
    passwd pw{};
    passwd* user = nullptr;
    return getpwnam_r(name.constData(), &pw, pwBuffer.data(), pwBuffer.size(), &user) == 0 &&
           user && user->pw_gid == g.gr_gid;
}

} // namespace qmk::web
