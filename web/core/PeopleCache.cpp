#include "web/core/PeopleCache.h"

namespace qmk::web {

QHash<int, qmk::PeopleUsage> PeopleCache::bySection(const QSqlDatabase& db, const QDate& firstMonth,
                                                    const QDate& endMonth)
{
    const QMutexLocker lock(&m_mutex);
    const auto key = std::pair{firstMonth, endMonth};
    const auto it = m_entries.constFind(key);
    if (it != m_entries.constEnd() && it->age.elapsed() < m_maxAgeMs) {
        return it->sums;
    }
    // The periods move on with the months: what is old goes.
    for (auto e = m_entries.begin(); e != m_entries.end();) {
        e = e->age.elapsed() >= m_maxAgeMs ? m_entries.erase(e) : std::next(e);
    }
    Entry entry{qmk::usageBySection(db, firstMonth, endMonth), {}};
    entry.age.start();
    return m_entries.insert(key, std::move(entry))->sums;
}

} // namespace qmk::web
