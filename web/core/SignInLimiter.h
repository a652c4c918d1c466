#pragma once
// Sign-in attempts, counted twice: per client address (per /64 for IPv6, addressKey) and per
// account name (as the database compares names). Each has a bucket of kBurst attempts that
// refills one attempt every kRefillSeconds, and an attempt goes ahead only when both buckets
// hold one. A right password gives back what that address spent on that account (its owner's
// mistakes) and nothing else: signing in to one's own account never buys guesses at another's,
// and guesses at one account from many addresses are held to the account's bucket. So that
// guessing at an account does not lock its owner out, an address that has signed in to the
// account before (within kKnownDays) is held to its own bucket only.

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QString>
#include <atomic>
#include <mutex>

namespace qmk::web {

class SignInLimiter {
public:
    static constexpr int kBurst = 10;
    static constexpr int kRefillSeconds = 30;
    // Buckets kept at most of each kind; full ones are forgotten first (they read as full).
    static constexpr int kMaxBuckets = 100000;
    static constexpr int kKnownDays = 30;

    // Whether an attempt at the account from the address may go ahead now; takes one attempt
    // from both buckets when it may, none when it may not.
    bool allow(const QHostAddress& address, const QString& account);
    // The password was right: the address and the account get back the attempts the address
    // spent on the account, and the address is known to the account from now on.
    void succeeded(const QHostAddress& address, const QString& account);
    // An attempt that allow() let through did not reach PAM (too many waiting): it is given back.
    void notTried(const QHostAddress& address, const QString& account);
    // The attempts allow() refused since the start.
    qint64 refusedAttempts() const { return m_refused.load(); }

private:
    struct Bucket {
        double attempts = kBurst;
        QDateTime updated;
        QHash<QString, int> spent; // an address's attempts not yet given back, by account
    };

    // The bucket of key, refilled up to now.
    Bucket& bucket(QHash<QString, Bucket>& buckets, const QString& key, const QDateTime& now);
    void giveBack(const QString& address, const QString& account, int attempts);

    std::atomic<qint64> m_refused{0};
    std::mutex m_mutex;
    QHash<QString, Bucket> m_addresses;
    QHash<QString, Bucket> m_accounts;
    QHash<QString, QDateTime> m_known; // "address\naccount": the last sign-in
};

} // namespace qmk::web
