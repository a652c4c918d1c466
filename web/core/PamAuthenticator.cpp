/*
 * Runs one PAM conversation per sign-in and looks up group membership in the system's account
 * database. authenticate hands the password to PAM through converse, then asks whether the account
 * may be used, and returns a name only when both steps succeed. One process-wide mutex lets a
 * single PAM transaction run at a time, so other sign-ins wait for it; inGroup takes no lock.
 */
#include "web/core/PamAuthenticator.h"

#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <mutex>
#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>
#include <vector>

namespace qmk::web {

namespace {

// Answers PAM's hidden prompts with the password; any other prompt gets no answer.
int converse(int count, const pam_message** messages, pam_response** responses, void* data)
{
    // PAM takes over this array and its strings and releases them with free, hence calloc and
    // strdup instead of new. The zeroed entries leave resp null for prompts that are not answered.
    auto* out = static_cast<pam_response*>(std::calloc(size_t(count), sizeof(pam_response)));
    if (!out) {
        return PAM_BUF_ERR;
    }
    const char* password = static_cast<const char*>(data);
    for (int i = 0; i < count; ++i) {
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF) {
            out[i].resp = strdup(password);
        }
    }
    *responses = out;
    return PAM_SUCCESS;
}

// Installed as PAM's delay function, so a failed check returns at once.
void noDelay(int, unsigned, void*) {}

// Modules are not all safe to run in several threads at once.
std::mutex& pamMutex()
{
    static std::mutex m;
    return m;
}

} // namespace

PamAuthenticator::PamAuthenticator(QString service, QString configDir)
    : m_service(std::move(service)), m_configDir(std::move(configDir))
{}

std::optional<QString> PamAuthenticator::authenticate(const QString& user,
                                                      const QString& password) const
{
    // Refused before PAM or the lock is touched. An embedded NUL would cut the C string short, so
    // that PAM would check a different name or password from the one given.
    if (user.isEmpty() || password.isEmpty() || user.size() > 256 || password.size() > 1024 ||
        user.contains(QChar(0)) || password.contains(QChar(0))) {
        return std::nullopt;
    }
    QByteArray secret = password.toUtf8();
    // PAM keeps a pointer to secret's bytes, so secret must stay unchanged until pam_end.
    const pam_conv conversation{converse, secret.data()};
    const QByteArray service = m_service.toUtf8();
    const QByteArray name = user.toUtf8();
    const QByteArray dir = m_configDir.toUtf8();
    std::lock_guard lock(pamMutex());
    pam_handle_t* handle = nullptr;
    int rc = pam_start_confdir(service.constData(), name.constData(), &conversation,
                               dir.isEmpty() ? nullptr : dir.constData(), &handle);
    std::optional<QString> result;
    if (rc == PAM_SUCCESS) {
        pam_set_item(handle, PAM_FAIL_DELAY, reinterpret_cast<const void*>(&noDelay));
        rc = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
        // A correct password is not enough: the account step can still refuse, for instance when
        // the account has expired.
        if (rc == PAM_SUCCESS) {
            rc = pam_acct_mgmt(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
        }
        if (rc == PAM_SUCCESS) {
            const void* item = nullptr;
            // Modules may have rewritten the name. The item belongs to the handle, so it is copied
            // before pam_end.
            pam_get_item(handle, PAM_USER, &item);
            result = item ? QString::fromUtf8(static_cast<const char*>(item)) : user;
        }
        pam_end(handle, rc);
    }
    secret.fill('\0');
    return result;
}

bool PamAuthenticator::inGroup(const QString& user, const QString& group)
{
    const QByteArray name = user.toUtf8();
    const QByteArray groupName = group.toUtf8();
    std::vector<char> buffer(64 * 1024);
    struct group g {};
    struct group* found = nullptr;
    if (getgrnam_r(groupName.constData(), &g, buffer.data(), buffer.size(), &found) != 0 ||
        !found) {
        return false;
    }
    // The member pointers lead into buffer, which must outlive this loop. Names are compared byte
    // for byte, so case matters.
    for (char** member = g.gr_mem; member && *member; ++member) {
        if (name == *member) {
            return true;
        }
    }
    // Group entries often do not list accounts that have the group as their primary one, so the
    // account's own group ID is compared too. A failed lookup counts as no membership.
    std::vector<char> pwBuffer(16 * 1024);
    passwd pw{};
    passwd* account = nullptr;
    return getpwnam_r(name.constData(), &pw, pwBuffer.data(), pwBuffer.size(), &account) == 0 &&
           account && account->pw_gid == g.gr_gid;
}

} // namespace qmk::web
