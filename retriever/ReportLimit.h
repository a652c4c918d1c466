#pragma once
// Reports of refused connections, at most one a minute for each key (an address, a reason), so
// that a client that keeps trying, or a flood, cannot fill the journal.

#include <QString>
#include <chrono>
#include <map>
#include <mutex>

namespace qmk::retriever {

class ReportLimit {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kEvery = std::chrono::minutes(1);

    // Whether a report of key is due at now (none in the minute before); it then counts as made.
    bool due(const QString& key, Clock::time_point now = Clock::now())
    {
        // The keys remembered before the stale ones are dropped.
        constexpr size_t kKept = 4096;
        std::lock_guard guard(m_mutex);
        if (m_reported.size() >= kKept) {
            std::erase_if(m_reported, [now](const auto& r) { return now - r.second >= kEvery; });
        }
        auto [it, first] = m_reported.try_emplace(key, now);
        if (first || now - it->second >= kEvery) {
            it->second = now;
            return true;
        }
        return false;
    }

private:
    std::mutex m_mutex;
    std::map<QString, Clock::time_point> m_reported; // under m_mutex
};

} // namespace qmk::retriever
