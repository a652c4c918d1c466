#include "shared/cupscounter/CupsJobs.h"

#include <algorithm>
#include <cups/cups.h>
#include <memory>

namespace qmk::cupscounter {

namespace {

constexpr int kConnectTimeoutMs = 5000;

const char* const kListed[] = {"job-id", "job-state", "time-at-creation"};
const char* const kPrinted[] = {"job-id",
                                "job-state",
                                "time-at-creation",
                                "time-at-completed",
                                "job-impressions-completed",
                                "copies",
                                "sides",
                                "Duplex",
                                "job-printer-uri",
                                "job-originating-user-name",
                                "job-originating-host-name"};

Ipp getJobs(const QString& user)
{
    Ipp request(ippNewRequest(IPP_OP_GET_JOBS));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 "ipp://localhost/");
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 user.toUtf8().constData());
    return request;
}

template <size_t N> void requestAttributes(ipp_t* request, const char* const (&names)[N])
{
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(N),
                  nullptr, names);
}

int integerOf(ipp_attribute_t* attr, int fallback = 0)
{
    return attr ? ippGetInteger(attr, 0) : fallback;
}

QString textOf(ipp_attribute_t* attr)
{
    return attr ? QString::fromUtf8(ippGetString(attr, 0, nullptr)) : QString();
}

// Calls each(job) for every job group of a response; absent attributes keep their defaults.
template <typename F> void forEachJob(ipp_t* response, F each)
{
    for (ipp_attribute_t* attr = ippFirstAttribute(response); attr;) {
        while (attr && ippGetGroupTag(attr) != IPP_TAG_JOB) {
            attr = ippNextAttribute(response);
        }
        if (!attr) {
            break;
        }
        FinishedJob job;
        QString printerUri;
        for (; attr && ippGetGroupTag(attr) == IPP_TAG_JOB; attr = ippNextAttribute(response)) {
            const char* name = ippGetName(attr);
            if (!name) {
                continue;
            }
            const std::string_view n(name);
            if (n == "job-id") {
                job.id = integerOf(attr);
            } else if (n == "job-state") {
                job.state = integerOf(attr);
            } else if (n == "time-at-creation") {
                job.created = integerOf(attr);
            } else if (n == "time-at-completed") {
                job.completed = integerOf(attr);
            } else if (n == "job-impressions-completed") {
                job.impressions = integerOf(attr);
            } else if (n == "copies") {
                job.copies = integerOf(attr, 1);
            } else if (n == "sides") {
                job.sides = textOf(attr);
            } else if (n == "Duplex") {
                job.duplex = textOf(attr);
            } else if (n == "job-printer-uri") {
                printerUri = textOf(attr);
            } else if (n == "job-originating-user-name") {
                job.user = textOf(attr);
            } else if (n == "job-originating-host-name") {
                job.host = textOf(attr);
            }
        }
        if (job.id > 0) {
            job.printer = printerUri.section(QLatin1Char('/'), -1);
            each(job);
        }
    }
}

} // namespace

int CupsJobs::pollDeadlineMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("QMK_CUPS_DEADLINE_MS", &ok);
    return ok && ms > 0 ? ms : 10000;
}

std::span<const char* const> CupsJobs::printedAttributes()
{
    return kPrinted;
}

CupsJobs::CupsJobs(QString user) : m_user(std::move(user)), m_deadline(pollDeadlineMs()) {}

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
    http_t* http =
        httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                     int(std::min<qint64>(kConnectTimeoutMs, m_deadline.remainingTime())), nullptr);
    if (!http) {
        m_error = QStringLiteral("cannot connect to %1: %2")
                      .arg(server(), QString::fromUtf8(cupsLastErrorString()));
        return nullptr;
    }
    httpSetTimeout(http, 0.5, &CupsJobs::keepWaiting, this);
    return http;
}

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
        m_error = QString::fromUtf8(cupsLastErrorString());
        return nullptr;
    }
    return response;
}

std::optional<std::optional<JobRef>> CupsJobs::lowestJob()
{
    if (!connect()) {
        return std::nullopt;
    }
    Ipp request = getJobs(m_user);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "limit", 1);
    requestAttributes(request.get(), kListed);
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
    Ipp request = getJobs(m_user);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    ippAddBoolean(request.get(), IPP_TAG_OPERATION, "my-jobs", mine ? 1 : 0);
    ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "first-job-id",
                  std::max(firstId, 1));
    requestAttributes(request.get(), kListed);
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
        Ipp request = getJobs(m_user);
        ipp_attribute_t* list = ippAddIntegers(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER,
                                               "job-ids", int(part.size()), nullptr);
        for (int i = 0; i < part.size(); ++i) {
            ippSetInteger(request.get(), &list, i, part[i]);
        }
        requestAttributes(request.get(), kPrinted);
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
    Ipp request = getJobs(m_user);
    // "all" lists the jobs in id order (the finished ones alone come in the order they
    // finished), so that the next page starts past the last id of this one.
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "first-job-id",
                  std::max(firstId, 1));
    ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "limit",
                  std::clamp(limit, 1, kMostPrintedPerRequest));
    requestAttributes(request.get(), kPrinted);
    const Ipp response = send(std::move(request));
    if (!response) {
        return std::nullopt;
    }
    QList<FinishedJob> jobs;
    forEachJob(response.get(), [&](const FinishedJob& j) { jobs.append(j); });
    return jobs;
}

UserNames CupsJobs::userNames()
{
    if (!connect()) {
        return UserNames::Unknown;
    }
    Ipp request(ippNewRequest(IPP_OP_CUPS_GET_PRINTERS));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 m_user.toUtf8().constData());
    const char* const name[] = {"printer-name"};
    requestAttributes(request.get(), name);
    const Ipp response = send(std::move(request));
    if (!response) {
        return UserNames::Unknown;
    }
    QStringList queues;
    for (ipp_attribute_t* attr = ippFindAttribute(response.get(), "printer-name", IPP_TAG_NAME);
         attr; attr = ippFindNextAttribute(response.get(), "printer-name", IPP_TAG_NAME)) {
        queues.append(textOf(attr));
    }
    if (queues.isEmpty()) {
        m_error = QStringLiteral("the server has no queue");
        return UserNames::Unknown;
    }
    UserNames all = UserNames::Authenticated;
    for (const QString& queue : queues) {
        const UserNames one = validateAsStranger(queue);
        if (one == UserNames::Unauthenticated) {
            return one;
        }
        if (one == UserNames::Unknown) {
            all = one;
        }
    }
    return all;
}

UserNames CupsJobs::validateAsStranger(const QString& queue)
{
    // The client library's request functions answer a request for authentication by
    // authenticating (peer credentials on the local socket); the request is written by hand so
    // that the server's first answer is the one seen.
    std::unique_ptr<http_t, void (*)(http_t*)> http(open(), httpClose);
    if (!http) {
        return UserNames::Unknown;
    }
    Ipp request(ippNewRequest(IPP_OP_VALIDATE_JOB));
    const QByteArray uri = "ipp://localhost/printers/" + queue.toUtf8();
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 uri.constData());
    const QByteArray stranger = m_user == QLatin1String("nobody") ? "qmk-nobody" : "nobody";
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 stranger.constData());
    httpClearFields(http.get());
    httpSetField(http.get(), HTTP_FIELD_CONTENT_TYPE, "application/ipp");
    httpSetLength(http.get(), ippLength(request.get()));
    if (httpPost(http.get(), "/") != 0) {
        m_error = QStringLiteral("cannot send a request to %1").arg(server());
        return UserNames::Unknown;
    }
    ipp_state_t state;
    while ((state = ippWrite(http.get(), request.get())) != IPP_STATE_DATA) {
        if (state == IPP_STATE_ERROR) {
            m_error = QStringLiteral("cannot send a request to %1").arg(server());
            return UserNames::Unknown;
        }
    }
    http_status_t status;
    while ((status = httpUpdate(http.get())) == HTTP_STATUS_CONTINUE) {
    }
    if (status == HTTP_STATUS_UNAUTHORIZED) {
        return UserNames::Authenticated;
    }
    if (status != HTTP_STATUS_OK) {
        m_error = QStringLiteral("%1 answered HTTP %2").arg(server()).arg(int(status));
        return UserNames::Unknown;
    }
    Ipp response(ippNew());
    while ((state = ippRead(http.get(), response.get())) != IPP_STATE_DATA) {
        if (state == IPP_STATE_ERROR) {
            m_error = QStringLiteral("no answer from %1").arg(server());
            return UserNames::Unknown;
        }
    }
    const ipp_status_t answer = ippGetStatusCode(response.get());
    if (answer <= IPP_STATUS_OK_CONFLICTING) {
        return UserNames::Unauthenticated;
    }
    if (answer == IPP_STATUS_ERROR_NOT_AUTHENTICATED) {
        return UserNames::Authenticated;
    }
    m_error = QStringLiteral("queue %1 answered %2")
                  .arg(queue, QString::fromUtf8(ippErrorString(answer)));
    return UserNames::Unknown;
}

} // namespace qmk::cupscounter
