#pragma once
// The job list of a period written page by page, as qmkreport writes it and the web view's
// download sends it: each page read by the one reader (JobListReader, in a read transaction of
// its own) and made into output in memory, so that the output can be written, or wait for a
// slow client or an unread pipe, with nothing open in the database. CSV fields are written from
// the engine's text without a Qt value for each; memory holds one page whatever the row count.
// The columns are those of reportRow (ViewStream.h), as many as the header names.

#include "shared/usage/JobList.h"
#include "shared/usage/ViewStream.h"
#include "shared/usage/ViewTotals.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace qmk {

// The records of a page of output: some hundreds of kilobytes of CSV, read in some milliseconds.
inline constexpr int kJobStreamPageRows = 10000;

class JobListStream {
public:
    JobListStream(JobListQuery query, const QStringList& header, const StreamOptions& options,
                  int pageRows = kJobStreamPageRows);

    // The output of the next page: the first starts with the byte-order mark (when asked) and the
    // header line, the last ends with the totals row "合計" (when asked); empty once everything
    // has been given. Throws DatabaseError (then the same page can be asked for again).
    QByteArray next(const QSqlDatabase& db);
    bool atEnd() const { return m_done; }
    // The records given so far.
    qint64 rows() const { return m_totals.rows(); }

private:
    void addCsv(QByteArray& out, const RawQuery& record) const;
    void addText(QByteArray& out, const RawQuery& record) const;
    QByteArray totalsLine() const;

    JobListReader m_reader;
    StreamOptions m_options;
    int m_pageRows;
    QByteArray m_lineEnd;
    QByteArray m_start; // the mark and header, not yet given
    QList<qsizetype> m_widths;
    int m_columns; // of reportRow
    ViewTotals m_totals;
    bool m_done = false;
};

} // namespace qmk
