#include "web/core/SignInLimiter.h"

#include "shared/Clock.h"
#include "shared/UserNames.h"
#include "web/core/ClientAddress.h"

#include <algorithm>

namespace qmk::web {

SignInLimiter::Bucket& SignInLimiter::bucket(QHash<QString, Bucket>& buckets, const QString& key,
                                             const QDateTime& now)
{
    if (buckets.size() >= kMaxBuckets && !buckets.contains(key)) {
        for (auto it = buckets.begin(); it != buckets.end();) {
            it = it->updated.secsTo(now) >= kBurst * kRefillSeconds ? buckets.erase(it)
                                                                    : std::next(it);
        }
    }
    Bucket& b = buckets[key];
    if (b.updated.isValid()) {
        const qint64 ms = std::max<qint64>(0, b.updated.msecsTo(now));
        b.attempts = std::min<double>(kBurst, b.attempts + double(ms) / (kRefillSeconds * 1000.0));
    }
    b.updated = now;
    return b;
}

bool SignInLimiter::allow(const QHostAddress& address, const QString& account)
{
    const QDateTime now = Clock::now();
    const QString addressId = addressKey(address), accountId = foldedAscii(account);
    std::lock_guard lock(m_mutex);
    const auto known = m_known.constFind(addressId + u'\n' + accountId);
    const bool knownHere =
        known != m_known.constEnd() && known->daysTo(now) < kKnownDays && *known <= now;
    Bucket& byAddress = bucket(m_addresses, addressId, now);
    Bucket* byAccount = knownHere ? nullptr : &bucket(m_accounts, accountId, now);
    if (byAddress.attempts < 1 || (byAccount && byAccount->attempts < 1)) {
        ++m_refused;
        return false;
    }
    byAddress.attempts -= 1;
    if (byAccount) {
        byAccount->attempts -= 1;
    }
    ++byAddress.spent[accountId];
    return true;
}

void SignInLimiter::giveBack(const QString& address, const QString& account, int attempts)
{
    const QDateTime now = Clock::now();
    for (auto* buckets : {&m_addresses, &m_accounts}) {
        Bucket& b = bucket(*buckets, buckets == &m_addresses ? address : account, now);
        b.attempts = std::min<double>(kBurst, b.attempts + attempts);
    }
}

void SignInLimiter::succeeded(const QHostAddress& address, const QString& account)
{
    const QString addressId = addressKey(address), accountId = foldedAscii(account);
    const QDateTime now = Clock::now();
    std::lock_guard lock(m_mutex);
    const auto it = m_addresses.find(addressId);
    if (it != m_addresses.end()) {
        giveBack(addressId, accountId, it->spent.take(accountId));
    }
    if (m_known.size() >= kMaxBuckets) {
        for (auto k = m_known.begin(); k != m_known.end();) {
            k = k->daysTo(now) >= kKnownDays ? m_known.erase(k) : std::next(k);
        }
    }
    if (m_known.size() < kMaxBuckets) {
        m_known.insert(addressId + u'\n' + accountId, now);
    }
}

void SignInLimiter::notTried(const QHostAddress& address, const QString& account)
{
    const QString addressId = addressKey(address), accountId = foldedAscii(account);
    std::lock_guard lock(m_mutex);
    const auto it = m_addresses.find(addressId);
    if (it != m_addresses.end() && it->spent.value(accountId) > 0) {
        if (--it->spent[accountId] == 0) {
            it->spent.remove(accountId);
        }
        giveBack(addressId, accountId, 1);
    }
}

} // namespace qmk::web
