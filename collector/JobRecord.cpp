#include "collector/JobRecord.h"

#include "platform/Cp932.h"
#include "shared/PrintRecord.h"

#include <QDateTime>
#include <algorithm>

namespace qmk::collector {

namespace {

// The largest number that fits the four columns countField gives a count.
constexpr int kMaxCount = 9999;

// The host names CUPS gives a job sent on the print server itself.
bool isLocalHost(const QString& host)
{
    return host.isEmpty() || host == QLatin1String("localhost") ||
           host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") ||
           host == QLatin1String("[::1]");
}

// A name field as the agent writes it, with a note when the name had to be cut.
QByteArray nameField(const QString& what, const QString& name, record::Field field, int jobId,
                     QStringList& notes)
{
    const QByteArray bytes = record::nameField(name, field.width);
    const QByteArray encoded = cp932::encode(name);
    if (cp932::decode(encoded) != name) {
        // Two names that differ only there become one name on the record.
        notes << QStringLiteral("job %1: the %2 \"%3\" has characters code page 932 cannot hold"
                                " and is recorded as \"%4\"")
                     .arg(jobId)
                     .arg(what, name, cp932::decode(bytes).trimmed());
    }
    if (encoded.size() > field.width) {
        notes << QStringLiteral(
                     "job %1: the %2 \"%3\" is longer than %4 bytes and was cut to \"%5\"")
                     .arg(jobId)
                     .arg(what, name)
                     .arg(field.width)
                     .arg(cp932::decode(bytes).trimmed());
    }
    return bytes;
}

// Expects a count of at most kMaxCount; recordOf caps its numbers before calling.
QByteArray countField(int count)
{
    return record::rightAligned(QByteArray::number(count), 4);
}

} // namespace

// Gives 14 digits of time and four of job id: job 12345 ends in "0345". abs keeps a minus sign out
// of the digits. Ids 1000 apart share the same ending.
QByteArray stampOf(qint64 completed, int jobId)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(completed);
    return t.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() +
           QByteArray::number(std::abs(jobId) % 1000).rightJustified(4, '0');
}

bool printedPages(const cupscounter::FinishedJob& job)
{
    return job.impressions > 0 && job.user && job.host;
}

JobRecord recordOf(const cupscounter::FinishedJob& job, const cupscounter::JobFigures& figures,
                   const QString& serverName)
{
    JobRecord r;
    if (job.impressions <= 0) {
        return r;
    }
    if (!job.user || !job.host) {
        r.kind = JobRecord::Kind::HeldBack;
        r.notes << QStringLiteral("CUPS does not show who sent job %1 (its %2 is hidden from this"
                                  " user: see JobPrivateAccess in cupsd.conf); it is counted once"
                                  " CUPS shows it")
                       .arg(job.id)
                       .arg(job.user ? QStringLiteral("host name") : QStringLiteral("user name"));
        return r;
    }
    r.kind = JobRecord::Kind::Record;
    qint64 completed = job.completed;
    if (completed <= 0) {
        completed = job.created > 0 ? job.created : QDateTime::currentSecsSinceEpoch();
        r.notes << QStringLiteral("job %1 has no completion time: stamped with %2")
                       .arg(job.id)
                       .arg(job.created > 0 ? QStringLiteral("its creation time")
                                            : QStringLiteral("the time of the poll"));
    }
    if (job.user->isEmpty()) {
        r.notes << QStringLiteral("job %1 has an empty user name").arg(job.id);
    }
    QString computer = *job.host;
    if (isLocalHost(computer)) {
        if (computer.isEmpty()) {
            r.notes << QStringLiteral("job %1 has an empty host name: counted as the print"
                                      " server's")
                           .arg(job.id);
        }
        computer = serverName;
    }
    int pages = figures.counts.pages;
    int sides = figures.counts.sides;
    int sheets = figures.counts.sheets;
    if (std::max({pages, sides, sheets}) > kMaxCount) {
        r.notes << QStringLiteral("job %1: %2 pages, %3 sides and %4 sheets are more than a record"
                                  " holds; cut to %5")
                       .arg(job.id)
                       .arg(pages)
                       .arg(sides)
                       .arg(sheets)
                       .arg(kMaxCount);
        pages = std::min(pages, kMaxCount);
        sides = std::min(sides, kMaxCount);
        sheets = std::min(sheets, kMaxCount);
    }
    record::Extension extension;
    extension.colorPages = figures.colorPages;
    if (extension.colorPages) {
        extension.colorPages = std::min(*extension.colorPages, pages);
    }
    extension.mediaSize = figures.mediaSize;
    extension.pagesExact = figures.counts.exact;
    r.record =
        stampOf(completed, job.id) + countField(pages) + countField(sides) + countField(sheets) +
        nameField(QStringLiteral("printer name"), job.printer, record::kPrinterName, job.id,
                  r.notes) +
        nameField(QStringLiteral("user name"), *job.user, record::kUserName, job.id, r.notes) +
        nameField(QStringLiteral("host name"), computer, record::kComputerName, job.id, r.notes) +
        record::extensionField(extension);
    return r;
}

} // namespace qmk::collector
