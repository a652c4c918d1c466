#include "web/core/SessionStore.h"

#include "shared/Clock.h"
#include "shared/UserNames.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <algorithm>
#include <array>

namespace qmk::web {

QString SessionStore::randomToken()
{
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(words.data()), sizeof words)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool SessionStore::expired(const Session& s, const QDateTime& now) const
{
    // Both limits are inclusive: 1800 seconds since the last use or 28800 since the sign-in. A
    // clock set back to before the sign-in ends the session too.
    return s.lastSeen.secsTo(now) >= kIdleMinutes * 60 ||
           s.signedIn.secsTo(now) >= kLifetimeHours * 3600 || now < s.signedIn;
}

Session SessionStore::open(const QString& user, const QString& dbUser, bool administrator)
{
    const QDateTime now = Clock::now();
    Session s{randomToken(), randomToken(), user, dbUser, administrator, now, now};
    const auto byLastUse = [](const Session& a, const Session& b) {
        return a.lastSeen < b.lastSeen;
    };
    std::lock_guard lock(m_mutex);
    QList<QHash<QString, Session>::iterator> own;
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
        if (sameName(it->user, user)) {
            own << it;
        }
    }
    if (own.size() >= kMaxPerAccount) {
        m_sessions.erase(*std::min_element(own.cbegin(), own.cend(),
                                           [&](auto a, auto b) { return byLastUse(*a, *b); }));
    }
    if (m_sessions.size() >= kMaxSessions) {
        for (auto it = m_sessions.begin(); it != m_sessions.end();) {
            it = expired(*it, now) ? m_sessions.erase(it) : std::next(it);
        }
    }
    if (m_sessions.size() >= kMaxSessions) {
        m_sessions.erase(std::min_element(m_sessions.begin(), m_sessions.end(), byLastUse));
    }
    m_sessions.insert(s.token, s);
    return s;
}

std::optional<Session> SessionStore::find(const QString& token)
{
    const QDateTime now = Clock::now();
    std::lock_guard lock(m_mutex);
    const auto it = m_sessions.find(token);
    if (it == m_sessions.end()) {
        return std::nullopt;
    }
    if (expired(*it, now)) {
        m_sessions.erase(it);
        return std::nullopt;
    }
    it->lastSeen = now;
    return *it;
}

void SessionStore::close(const QString& token)
{
    std::lock_guard lock(m_mutex);
    m_sessions.remove(token);
}

int SessionStore::size() const
{
    std::lock_guard lock(m_mutex);
    // Counts expired sessions that are not removed yet.
    return int(m_sessions.size());
}

QList<std::pair<QString, bool>> SessionStore::accounts() const
{
    std::lock_guard lock(m_mutex);
    QList<std::pair<QString, bool>> out;
    QHash<QString, qsizetype> index;
    for (const Session& s : m_sessions) {
        const QString key = foldedAscii(s.user);
        const auto it = index.constFind(key);
        if (it == index.constEnd()) {
            index.insert(key, out.size());
            out.append({s.user, s.administrator});
        } else {
            out[*it].second = out[*it].second || s.administrator;
        }
    }
    return out;
}

void SessionStore::end(const QString& user, bool onlyAdministrators)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        const bool ends = sameName(it->user, user) && (!onlyAdministrators || it->administrator);
        it = ends ? m_sessions.erase(it) : std::next(it);
    }
}

} // namespace qmk::web
