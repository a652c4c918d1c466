#pragma once
// Signed-in sessions, kept in the service's memory only: a random token per session (the cookie),
// a second random token that every form of the session carries against cross-site requests, and
// an end both after a time without requests and after a fixed time from the sign-in. One account
// holds at most kMaxPerAccount sessions (its own oldest go), so no account can push the others'
// out of the full store.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <mutex>
#include <optional>
#include <utility>

namespace qmk::web {

struct Session {
    QString token;
    QString formToken;
    QString user;   // the name of the signed-in account
    QString dbUser; // the same user as tblUserInfo spells it (empty when it has no row yet)
    bool administrator = false;
    QDateTime signedIn;
    QDateTime lastSeen;
};

class SessionStore {
public:
    static constexpr int kIdleMinutes = 30;
    static constexpr int kLifetimeHours = 8;
    static constexpr int kMaxSessions = 10000;
    static constexpr int kMaxPerAccount = 20;

    // A new session as of Clock::now(); the account's least recently used one is dropped when it
    // holds kMaxPerAccount, the least recently used of all when kMaxSessions are open.
    Session open(const QString& user, const QString& dbUser, bool administrator);
    // The session of a token, its last use moved to now; none when unknown or expired (which
    // ends it).
    std::optional<Session> find(const QString& token);
    void close(const QString& token);
    int size() const;

    // The accounts with a session (each once, as first signed in), and whether any of their
    // sessions is an administrator's.
    QList<std::pair<QString, bool>> accounts() const;
    // Ends the sessions of the account (names compared as the database compares them); with
    // onlyAdministrators, only those that are an administrator's.
    void end(const QString& user, bool onlyAdministrators = false);

    // 32 bytes from the system's random source, as URL-safe base64 without padding.
    static QString randomToken();

private:
    bool expired(const Session& s, const QDateTime& now) const;

    mutable std::mutex m_mutex;
    QHash<QString, Session> m_sessions;
};

} // namespace qmk::web
