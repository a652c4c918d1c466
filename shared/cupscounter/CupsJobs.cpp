#include "shared/cupscounter/CupsJobs.h"

#include "shared/cupscounter/JobAttributes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cups/cups.h>
#include <memory>

namespace qmk::cupscounter {

namespace {

constexpr int kConnectTimeoutMs = 5000;

} // namespace

// The environment variable counts only as a positive number: "2500" gives 2500, while "0", "-1" or
// "abc" give 10000.
int CupsJobs::pollDeadlineMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("QMK_CUPS_DEADLINE_MS", &ok);
    return ok && ms > 0 ? ms : 10000;
}

std::span<const char* const> CupsJobs::printedAttributes()
{
    return printedJobAttributes();
}

CupsJobs::CupsJobs(QString user) : m_user(std::move(user)), m_deadline(pollDeadlineMs()) {}

// Called by libcups when the connection has been idle for the timeout set in open: 1 waits on, 0
// gives up. It is static to fit the C callback, so the object arrives through self.
int CupsJobs::keepWaiting(http_t*, void* self)
{
    return static_cast<CupsJobs*>(self)->m_deadline.hasExpired() ? 0 : 1;
}

CupsJobs::~CupsJobs()
{
    if (m_http) {
        httpClose(m_http);
    }
}

QString CupsJobs::server()
{
    return QString::fromUtf8(cupsServer());
}

QString CupsJobs::defaultUser()
{
    return QString::fromUtf8(cupsUser());
}

http_t* CupsJobs::open()
{
    errno = 0;
    http_t* http =
        httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                     int(std::min<qint64>(kConnectTimeoutMs, m_deadline.remainingTime())), nullptr);
    if (!http) {
        // A failed connect is no IPP error: the client library's last error may still say
        // "Success", the system's says why.
        const int why = errno;
        m_error = QStringLiteral("cannot connect to %1: %2")
                      .arg(server(), cupsLastError() > IPP_STATUS_OK_CONFLICTING
                                         ? QString::fromUtf8(cupsLastErrorString())
                                     : why != 0 ? QString::fromLocal8Bit(std::strerror(why))
                                                : QStringLiteral("no answer"));
        return nullptr;
    }
    httpSetTimeout(http, 0.5, &CupsJobs::keepWaiting, this);
    return http;
}

// A failed attempt leaves m_http null, so the next call tries again.
bool CupsJobs::connect()
{
    if (!m_http) {
        m_http = open();
    }
    return m_http != nullptr;
}

namespace {

Ipp copyOf(ipp_t* request)
{
    Ipp copy(ippNew());
    int minor = 0;
    const int major = ippGetVersion(request, &minor);
    ippSetVersion(copy.get(), major, minor);
    ippSetOperation(copy.get(), ippGetOperation(request));
    ippSetRequestId(copy.get(), ippGetRequestId(request));
    ippCopyAttributes(copy.get(), request, 1, nullptr, nullptr);
    return copy;
}

} // namespace

void IppDeleter::operator()(ipp_t* ipp) const
{
    ippDelete(ipp);
}

Ipp CupsJobs::send(Ipp request)
{
    // cupsd now and then closes a kept connection as the next request goes out: the client
    // library then has no answer and no status. The requests only read, so such a request is
    // sent once more on a new connection.
    Ipp again = copyOf(request.get());
    Ipp response(cupsDoRequest(m_http, request.release(), "/"));
    if (!response && httpGetStatus(m_http) == HTTP_STATUS_ERROR && !m_deadline.hasExpired()) {
        httpClose(m_http);
        m_http = open();
        if (!m_http) {
            return nullptr;
        }
        response.reset(cupsDoRequest(m_http, again.release(), "/"));
    }
    if (!response && cupsLastError() <= IPP_STATUS_OK_CONFLICTING) {
        // Given up at the deadline, or cut off: the client library keeps no error of its own.
        m_error = m_deadline.hasExpired() ? QStringLiteral("no answer from %1 within %2 ms")
                                                .arg(server())
                                                .arg(pollDeadlineMs())
                                          : QStringLiteral("no answer from %1").arg(server());
        return nullptr;
    }
    if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        m_error = cupsLastError() > IPP_STATUS_OK_CONFLICTING
                      ? QString::fromUtf8(cupsLastErrorString())
                      : QStringLiteral("no answer from %1").arg(server());
        return nullptr;
    }
    return response;
}

std::optional<std::optional<JobRef>> CupsJobs::lowestJob()
{
    if (!connect()) {
        return std::nullopt;
    }
    Ipp request = getJobsRequest(m_user);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "limit", 1);
    requestAttributes(request.get(), listedAttributes());
    const Ipp response = send(std::move(request));
    if (!response) {
        return std::nullopt;
    }
    std::optional<JobRef> lowest;
    forEachJob(response.get(), [&](const FinishedJob& j) {
        if (!lowest || j.id < lowest->id) {
            lowest = JobRef{j.id, j.created, j.state};
        }
    });
    // A short listing sometimes leaves out the creation time, which tells a restarted numbering
    // apart; asking for the job's full attributes has it.
    if (lowest && lowest->created == 0) {
        if (const auto full = finishedJobs({lowest->id}); full && !full->isEmpty()) {
            lowest->created = full->first().created;
        }
    }
    return lowest;
}

std::optional<QList<JobRef>> CupsJobs::jobsFrom(int firstId, bool mine)
{
    if (!connect()) {
        return std::nullopt;
    }
    Ipp request = getJobsRequest(m_user);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    ippAddBoolean(request.get(), IPP_TAG_OPERATION, "my-jobs", mine ? 1 : 0);
    ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "first-job-id",
                  std::max(firstId, 1));
    requestAttributes(request.get(), listedAttributes());
    const Ipp response = send(std::move(request));
    if (!response) {
        return std::nullopt;
    }
    QList<JobRef> jobs;
    forEachJob(response.get(), [&](const FinishedJob& j) {
        jobs.append(JobRef{j.id, j.created, j.state});
    });
    return jobs;
}

std::optional<QList<FinishedJob>> CupsJobs::finishedJobs(const QList<int>& ids)
{
    QList<FinishedJob> jobs;
    for (qsizetype at = 0; at < ids.size(); at += kIdsPerRequest) {
        if (!connect()) {
            return std::nullopt;
        }
        const QList<int> part = ids.mid(at, kIdsPerRequest);
        Ipp request = getJobsRequest(m_user);
        ipp_attribute_t* list = ippAddIntegers(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER,
                                               "job-ids", int(part.size()), nullptr);
        for (int i = 0; i < part.size(); ++i) {
            ippSetInteger(request.get(), &list, i, part[i]);
        }
        requestAttributes(request.get(), printedJobAttributes());
        const Ipp response = send(std::move(request));
        if (!response) {
            return std::nullopt;
        }
        forEachJob(response.get(), [&](const FinishedJob& j) { jobs.append(j); });
    }
    if (jobs.size() != ids.size()) {
        m_error = QStringLiteral("the server answered for %1 of %2 jobs")
                      .arg(jobs.size())
                      .arg(ids.size());
        return std::nullopt;
    }
    return jobs;
}

std::optional<QList<FinishedJob>> CupsJobs::jobsPrintedFrom(int firstId, int limit)
{
    if (!connect()) {
        return std::nullopt;
    }
    Ipp request = getJobsRequest(m_user);
    // "all" lists the jobs in id order (the finished ones alone come in the order they
    // finished), so that the next page starts past the last id of this one.
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "first-job-id",
                  std::max(firstId, 1));
    ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "limit",
                  std::clamp(limit, 1, kMostPrintedPerRequest));
    requestAttributes(request.get(), printedJobAttributes());
    const Ipp response = send(std::move(request));
    if (!response) {
        return std::nullopt;
    }
    QList<FinishedJob> jobs;
    forEachJob(response.get(), [&](const FinishedJob& j) { jobs.append(j); });
    return jobs;
}

} // namespace qmk::cupscounter
