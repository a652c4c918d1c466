#pragma once
// Sign-in attempts per client address: a bucket of kBurst attempts that refills one attempt every
// kRefillSeconds. A refused attempt is answered at once, without asking PAM, so a client trying
// passwords costs the service next to nothing and others are still served.

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <mutex>

namespace qmk::web {

class SignInLimiter {
public:
    static constexpr int kBurst = 10;
    static constexpr int kRefillSeconds = 30;
    static constexpr int kMaxAddresses = 100000;

    // Whether an attempt from the address may go ahead now; takes one attempt when it may.
    bool allow(const QHostAddress& address);
    // A successful sign-in gives the address its attempts back.
    void succeeded(const QHostAddress& address);

private:
    struct Bucket {
        double attempts = kBurst;
        QDateTime updated;
    };

    std::mutex m_mutex;
    QHash<QString, Bucket> m_buckets;
};

} // namespace qmk::web
