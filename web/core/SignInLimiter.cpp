/*
 * Counts sign-in attempts in one bucket per client address, under one mutex. allow() first refills
 * the bucket for the time since its last call, then takes an attempt; succeeded() drops the
 * bucket, and an address without one starts full.
 */
#include "web/core/SignInLimiter.h"

#include "shared/Clock.h"

#include <algorithm>

namespace qmk::web {

namespace {

// IPv6 clients are counted per /64, the block one host usually holds.
QString addressKey(const QHostAddress& address)
{
    bool v4 = false;
    // An IPv4 address mapped into IPv6 converts as well, so both forms share one bucket.
    const quint32 ip4 = address.toIPv4Address(&v4);
    if (v4) {
        return QHostAddress(ip4).toString();
    }
    Q_IPV6ADDR bytes = address.toIPv6Address();
    std::fill(std::begin(bytes.c) + 8, std::end(bytes.c), quint8(0));
    return QHostAddress(bytes).toString();
}

} // namespace

bool SignInLimiter::allow(const QHostAddress& address)
{
    const QDateTime now = Clock::now();
    std::lock_guard lock(m_mutex);
    if (m_buckets.size() >= kMaxAddresses) {
        // Forgets the buckets that have filled up again; they read as full anyway.
        for (auto it = m_buckets.begin(); it != m_buckets.end();) {
            it = it->updated.secsTo(now) >= kBurst * kRefillSeconds ? m_buckets.erase(it)
                                                                    : std::next(it);
        }
    }
    Bucket& b = m_buckets[addressKey(address)];
    if (b.updated.isValid()) {
        // Refills in fractions: 45 seconds add 1.5 attempts, up to kBurst. A clock set back adds
        // nothing.
        const qint64 ms = std::max<qint64>(0, b.updated.msecsTo(now));
        b.attempts = std::min<double>(kBurst, b.attempts + double(ms) / (kRefillSeconds * 1000.0));
    }
    // Set on a refusal too; the fraction earned stays in attempts, so early retries do not lose
    // it.
    b.updated = now;
    if (b.attempts < 1) {
        return false;
    }
    b.attempts -= 1;
    return true;
}

void SignInLimiter::succeeded(const QHostAddress& address)
{
    std::lock_guard lock(m_mutex);
    m_buckets.remove(addressKey(address));
}

} // namespace qmk::web
