#pragma once
// The printing per section of whole months, shared by every user's page for a while: it is the
// same for everyone, and on a large database the sums over every user of two years of months
// are most of a user's page (10,000 users, 10 million records: the page takes 130 ms reading
// them, 4 ms with them kept). An entry is worked out anew, on the asking page's connection, once
// it is a minute old; the averages a page shows may therefore be that much older than its user's
// own figures (the page says so).

#include "shared/usage/PeopleUsage.h"

#include <QDate>
#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QSqlDatabase>
#include <QtGlobal>
#include <utility>

namespace qmk::web {

inline constexpr int kPeopleMaxAgeMs = 60 * 1000;

class PeopleCache {
public:
    explicit PeopleCache(qint64 maxAgeMs = kPeopleMaxAgeMs) : m_maxAgeMs(maxAgeMs) {}

    // usageBySection of the months firstMonth <= month < endMonth, at most maxAgeMs old.
    // Throws DatabaseError.
    QHash<int, qmk::PeopleUsage> bySection(const QSqlDatabase& db, const QDate& firstMonth,
                                           const QDate& endMonth);

private:
    struct Entry {
        QHash<int, qmk::PeopleUsage> sums;
        QElapsedTimer age;
    };
    // Held while an entry is worked out, so that the pages that ask meanwhile wait for it
    // rather than each reading the same.
    const qint64 m_maxAgeMs;
    QMutex m_mutex;
    QMap<std::pair<QDate, QDate>, Entry> m_entries;
};

} // namespace qmk::web
