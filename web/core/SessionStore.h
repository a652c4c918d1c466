#pragma once
// Signed-in sessions, kept in the service's memory only: a random token per session (the cookie),
// a second random token that every form of the session carries against cross-site requests, and
// an end both after a time without requests and after a fixed time from the sign-in.

#include <QDateTime>
#include <QHash>
#include <QString>
#include <mutex>
#include <optional>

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

    // A new session as of Clock::now(); the oldest is dropped when kMaxSessions are open.
    Session open(const QString& user, const QString& dbUser, bool administrator);
    // The session of a token, its last use moved to now; none when unknown or expired (which
    // ends it).
    std::optional<Session> find(const QString& token);
    void close(const QString& token);
    int size() const;

    // 32 bytes from the system's random source, as URL-safe base64 without padding.
    static QString randomToken();

private:
    bool expired(const Session& s, const QDateTime& now) const;

    mutable std::mutex m_mutex;
    QHash<QString, Session> m_sessions;
};

} // namespace qmk::web
