#include "shared/usage/JobList.h"

#include "shared/db/PrintDatabase.h"
#include "shared/db/ReadTransaction.h"
#include "shared/db/SqlDialect.h"
#include "shared/usage/GridRows.h"
#include "shared/usage/JobFilterKeys.h"

#include <QByteArray>
#include <QStringList>
#include <cstring>

namespace qmk {

namespace {

// The end of a page's range of time: the period's end for the first page; for the next ones
// the key of the page before, which lies in the period. One bound only, so that SQLite starts its
// walk back through the index at the key instead of at the period's end.
QString pageEnd(bool afterKey)
{
    return afterKey ? QStringLiteral(" AND d.dbDateTime <= :stamp"
                                     " AND (d.dbDateTime < :stamp OR d.rowid < :row)")
                    : QStringLiteral(" AND d.dbDateTime < :iiedDate");
}

// The job list with the row after the grid's columns; narrow narrows the records. Walks the
// dbDateTime index backwards from the page's end (the row is the index's last key), so the page's
// rows come without reading the rest.
QString jobStatement(const SqlDialect& sql, bool afterKey, const QString& narrow)
{
    return QStringLiteral("SELECT u.UserName, m.PrinterName, d.ComputerName, d.DocumentPages AS dp,"
                          " d.SidesOfPaper, d.SheetsOfPaper AS sp, %1 AS rate, d.dbDateTime,"
                          " d.ColorPages, d.MediaSize, d.rowid FROM tblPrintingData AS d%4"
                          " INNER JOIN tblUserInfo AS u ON d.UserID = u.UserID"
                          " INNER JOIN tblPrintingMachineInfo AS m ON d.PrinterID = m.PrinterID"
                          " WHERE d.dbDateTime >= :iistDate%2%3"
                          " ORDER BY d.dbDateTime DESC, d.rowid DESC LIMIT :limit")
        .arg(sql.savingRate(QStringLiteral("d.DocumentPages"), QStringLiteral("d.SheetsOfPaper")),
             pageEnd(afterKey), narrow, sql.indexedBy(QStringLiteral("ixPrintingDataDateTime")));
}

// A page of the job list: the first or one after a key, narrowed by a name pattern or not.
QString jobPageStatement(const SqlDialect& sql, bool afterKey, bool filtered)
{
    // The users and printers that match are found once in their small tables, so that each
    // record costs two lookups of a number and one name comparison.
    const QString narrow =
        filtered ? QStringLiteral(" AND (d.UserID IN (SELECT UserID FROM tblUserInfo"
                                  " WHERE UserName LIKE :filter ESCAPE '\\')"
                                  " OR d.PrinterID IN (SELECT PrinterID FROM tblPrintingMachineInfo"
                                  " WHERE PrinterName LIKE :filter ESCAPE '\\')"
                                  " OR d.ComputerName LIKE :filter ESCAPE '\\')")
                 : QString();
    return jobStatement(sql, afterKey, narrow);
}

// The filtered job list read by the keys that match: for each key its newest records of the
// period (after the page key) from its index by key and time, as many as a page; the union of
// those in the list's order, then the page's columns. Written for either engine.
QString keyedJobPageStatement(const SqlDialect& sql, const JobFilterKeys& keys, bool afterKey)
{
    const QString joins =
        QStringLiteral(" INNER JOIN tblUserInfo AS u ON d.UserID = u.UserID"
                       " INNER JOIN tblPrintingMachineInfo AS m ON d.PrinterID = m.PrinterID");
    QStringList parts;
    for (int i = 0; i < keys.keys.size(); ++i) {
        parts << QStringLiteral("SELECT * FROM (SELECT d.dbDateTime AS stamp, d.rowid AS r"
                                " FROM tblPrintingData AS d%1 WHERE d.%2 = :k%3"
                                " AND d.dbDateTime >= :iistDate%4"
                                " ORDER BY d.dbDateTime DESC, d.rowid DESC LIMIT :limit) AS k%3")
                     .arg(joins, keys.keys[i].column, QString::number(i), pageEnd(afterKey));
    }
    return QStringLiteral("SELECT u.UserName, m.PrinterName, d.ComputerName, d.DocumentPages AS dp,"
                          " d.SidesOfPaper, d.SheetsOfPaper AS sp, %1 AS rate, d.dbDateTime,"
                          " d.ColorPages, d.MediaSize, d.rowid FROM (%2) AS k"
                          " INNER JOIN tblPrintingData AS d ON d.rowid = k.r%3"
                          " ORDER BY k.stamp DESC, k.r DESC LIMIT :limit")
        .arg(sql.savingRate(QStringLiteral("d.DocumentPages"), QStringLiteral("d.SheetsOfPaper")),
             parts.join(QStringLiteral(" UNION ")), joins);
}

// Binds the period, the page's key (when after is given) and the page's size: one record more
// than asked, which tells whether older records follow.
void bindPage(RawQuery& q, const Period& period, const std::optional<JobKey>& after, int limit)
{
    q.bindValue(QStringLiteral(":iistDate"), toDbDateTime(period.start));
    if (after) {
        q.bindValue(QStringLiteral(":stamp"), after->stamp);
        q.bindValue(QStringLiteral(":row"), after->row);
    } else {
        q.bindValue(QStringLiteral(":iiedDate"), toDbDateTime(period.end));
    }
    q.bindValue(QStringLiteral(":limit"), limit + 1);
}

// Hands up to limit records of the executed page statement to take.
JobPageEnd takeRecords(RawQuery& q, int limit, const JobRecordSink& take)
{
    JobPageEnd end;
    QByteArray stamp;
    qint64 row = 0;
    while (q.next()) {
        if (end.rows == limit) {
            end.more = true;
            break;
        }
        take(q);
        ++end.rows;
        const QByteArrayView s = q.text(kJobStampColumn);
        stamp.resize(s.size());
        std::memcpy(stamp.data(), s.data(), size_t(s.size()));
        row = q.integer(kJobRowColumn);
    }
    if (end.rows > 0) {
        end.last = JobKey{QString::fromUtf8(stamp), row};
    }
    return end;
}

JobPageEnd readByKeys(const QSqlDatabase& db, const JobListQuery& query,
                      const std::optional<JobKey>& after, int limit, const JobFilterKeys& keys,
                      const JobRecordSink& take)
{
    if (keys.keys.isEmpty()) {
        return {};
    }
    RawQuery q(db, keyedJobPageStatement(SqlDialect::of(db), keys, after.has_value()));
    for (int i = 0; i < keys.keys.size(); ++i) {
        q.bindValue(QStringLiteral(":k%1").arg(i), keys.keys[i].value);
    }
    bindPage(q, query.period, after, limit);
    q.exec();
    return takeRecords(q, limit, take);
}

// A record as the grid's row: the Jobs view's columns as Qt values.
QVariantList gridRow(const RawQuery& record)
{
    QVariantList row;
    row.reserve(kJobColumns);
    for (int c = 0; c < kJobColumns; ++c) {
        row << record.value(c);
    }
    return row;
}

} // namespace

JobPageEnd readJobRecords(const QSqlDatabase& db, const JobListQuery& query,
                          const std::optional<JobKey>& after, int limit, const JobRecordSink& take)
{
    if (!query.filter.isEmpty() && query.read != JobListRead::TimeIndex) {
        const JobFilterKeys keys = matchingKeys(db, query.filter);
        if (query.read == JobListRead::KeyIndexes || keys.cheaperByKeys(limit)) {
            return readByKeys(db, query, after, limit, keys, take);
        }
    }
    RawQuery q(db,
               jobPageStatement(SqlDialect::of(db), after.has_value(), !query.filter.isEmpty()));
    bindPage(q, query.period, after, limit);
    if (!query.filter.isEmpty()) {
        q.bindValue(QStringLiteral(":filter"), containsPattern(query.filter));
    }
    q.exec();
    return takeRecords(q, limit, take);
}

JobPage readJobPage(const QSqlDatabase& db, const Period& period,
                    const std::optional<JobKey>& after, int limit, const QString& filter,
                    JobListRead read)
{
    JobPage page;
    const JobPageEnd end = readJobRecords(db, {period, filter, read}, after, limit,
                                          [&](const RawQuery& r) { page.rows << gridRow(r); });
    page.last = end.last;
    page.more = end.more;
    return page;
}

JobListReader::JobListReader(JobListQuery query) : m_query(std::move(query)) {}

int JobListReader::readPage(const QSqlDatabase& db, int rows, const JobRecordSink& take)
{
    if (m_atEnd) {
        return 0;
    }
    JobPageEnd end;
    {
        const ReadTransaction page(db);
        end = readJobRecords(db, m_query, m_last, rows, take);
    }
    if (end.last) {
        m_last = end.last;
    }
    m_atEnd = !end.more;
    return end.rows;
}

JobPage JobListReader::nextPage(const QSqlDatabase& db, int rows)
{
    JobPage page;
    readPage(db, rows, [&](const RawQuery& r) { page.rows << gridRow(r); });
    if (!page.rows.isEmpty()) {
        page.last = m_last;
    }
    page.more = !m_atEnd;
    return page;
}

} // namespace qmk
