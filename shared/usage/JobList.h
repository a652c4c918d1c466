#pragma once
// The job list of a period (the Jobs view, UsageViews.h): its records newest first, read by
// pages by key (time stamp, then row), so that a page costs the same wherever it lies and no
// statement stays open between pages. JobListReader is the one way to read a long list: the
// console's grid and export, qmkreport and the web view's download page through it, each page
// in a short read transaction of its own.

#include "shared/db/RawQuery.h"
#include "shared/usage/UsageViews.h"

#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

namespace qmk {

// Where a page of the job list ends: the time stamp and the row of its last, oldest, record.
// Records with equal time stamps are ordered by row, so a page boundary among them is exact.
struct JobKey {
    QString stamp;
    qint64 row = 0;
};

struct JobPage {
    ViewRows rows;
    std::optional<JobKey> last; // none when the page is empty
    bool more = false;          // older records of the period follow
};

// How a filtered page of the job list is read: the way the totals per key say is cheaper, the
// time index walked backwards, or the index by key and time of each matching key.
enum class JobListRead { Cheaper, TimeIndex, KeyIndexes };

// The columns of a record as a page's statement gives it: the Jobs view's 0 to 9 (the first 8 its
// columns from the start, then the colour pages and the paper size), then its row.
inline constexpr int kJobColumns = 10;
inline constexpr int kJobSpecifiedColumns = 8;
inline constexpr int kJobRateColumn = 6;
inline constexpr int kJobStampColumn = 7;
inline constexpr int kJobColorColumn = 8;
inline constexpr int kJobPaperColumn = 9;
inline constexpr int kJobRowColumn = 10;

// Takes a record while the page is read: it may gather it in memory, and must not wait on
// anything else (a page's transaction is open meanwhile). The record is valid during the call.
using JobRecordSink = std::function<void(const RawQuery& record)>;

// Where a page ended: the records handed over, the key of the last, whether more follow.
struct JobPageEnd {
    int rows = 0;
    std::optional<JobKey> last;
    bool more = false;
};

// What is read: the period's records, newest first; with a filter, only those whose user,
// printer or computer name contains it (literally, ASCII letters without case).
struct JobListQuery {
    JobListQuery(Period p = {}, QString f = {}, JobListRead r = JobListRead::Cheaper)
        : period(std::move(p)), filter(std::move(f)), read(r)
    {}
    Period period;
    QString filter;
    JobListRead read = JobListRead::Cheaper;
};

// Up to limit records of the list older than after (when given), handed to take in the list's
// order, within whatever transaction the connection has open. Throws DatabaseError.
JobPageEnd readJobRecords(const QSqlDatabase& db, const JobListQuery& query,
                          const std::optional<JobKey>& after, int limit, const JobRecordSink& take);

// The same page as the grid's rows. Throws DatabaseError.
JobPage readJobPage(const QSqlDatabase& db, const Period& period,
                    const std::optional<JobKey>& after, int limit,
                    const QString& filter = QString(), JobListRead read = JobListRead::Cheaper);

// A long job list read page by page: each page after the last one's key, in a read transaction
// of its own that ends before the page is handed back, so that whatever the caller does between
// pages (show them, write them to a slow client, wait for a lock) holds no snapshot and no
// statement. The caller holds the console lock around each page where it must (the console,
// qmkreport). Pages read at different times may miss records stored meanwhile among the older
// ones; each record is given once, in the list's order.
class JobListReader {
public:
    explicit JobListReader(JobListQuery query = {});

    // Reads the next page of up to rows records, handing each to take. Returns the number read.
    // Throws DatabaseError (the reader stays where it was: the page may be read again).
    int readPage(const QSqlDatabase& db, int rows, const JobRecordSink& take);
    // The next page as the grid's rows.
    JobPage nextPage(const QSqlDatabase& db, int rows);

    // No record follows the last page read.
    bool atEnd() const { return m_atEnd; }
    const JobListQuery& query() const { return m_query; }

private:
    JobListQuery m_query;
    std::optional<JobKey> m_last;
    bool m_atEnd = false;
};

} // namespace qmk
