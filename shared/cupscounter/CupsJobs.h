#pragma once
// The requests the counter sends to the CUPS server the client library names (cupsServer(), so
// CUPS_SERVER redirects it). Listings ask only for attributes the server has at hand without
// reading each job's file, so they are neither slow nor cut short at 500 jobs; jobsPrintedFrom
// lists jobs with their figures in pages the caller sizes.

#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <span>
#include <utility>

typedef struct _http_s http_t;
typedef struct _ipp_s ipp_t;

namespace qmk::cupscounter {

struct IppDeleter {
    void operator()(ipp_t* ipp) const;
};
using Ipp = std::unique_ptr<ipp_t, IppDeleter>;

// job-state: finished from 7 (canceled, aborted, completed) on.
constexpr bool isFinishedState(int state)
{
    return state >= 7;
}

// A job as a listing shows it. A job is known by its id and creation time together: after the
// server has lost its spool, ids start again at 1.
struct JobRef {
    int id = 0;
    qint64 created = 0; // time-at-creation
    int state = 0;      // job-state
    bool finished() const { return isFinishedState(state); }
    bool operator==(const JobRef&) const = default;
};

// A job with what it printed (so far, while it is not finished).
struct FinishedJob {
    int id = 0;
    qint64 created = 0;
    qint64 completed = 0; // time-at-completed
    int state = 0;
    bool finished() const { return isFinishedState(state); }
    int impressions = 0; // job-impressions-completed
    int copies = 1;
    QString sides;
    QString duplex;  // the job's Duplex option
    QString printer; // the queue: the last part of job-printer-uri
    QString printerUri;
    int numberUp = 1;
    QList<std::pair<int, int>> pageRanges; // page-ranges; none: every page
    QString pageSet;                       // page-set
    QString colorMode;                     // print-color-mode
    QString colorModel;                    // the driver's ColorModel option
    // The paper asked for: media, the size in media-col, or the driver's PageSize option (the
    // first the job has); empty when it asks for none.
    QString media;
    int documents = 1; // number-of-documents
    // job-originating-user-name and job-originating-host-name; nothing when the server left them
    // out (its JobPrivateValues hide them from users outside JobPrivateAccess).
    std::optional<QString> user;
    std::optional<QString> host;
    bool operator==(const FinishedJob&) const = default;
};

// Whether the server takes a job under whatever user name a client gives.
enum class UserNames {
    Unauthenticated, // a job may be sent under another user's name
    Authenticated,   // the server asks who submits a job
    Unknown,         // cannot tell: no queue, or the server could not be reached or refused
};

class CupsJobs {
public:
    // Every request of this object together gets at most pollDeadlineMs (QMK_CUPS_DEADLINE_MS
    // for tests): a server that never answers, or answers a byte at a time, fails the poll then.
    static int pollDeadlineMs();

    explicit CupsJobs(QString user);
    ~CupsJobs();
    CupsJobs(const CupsJobs&) = delete;
    CupsJobs& operator=(const CupsJobs&) = delete;

    // Each answer is nullopt when the server could not be reached or refused; error() says why.
    // The job with the lowest id on the server, of any user, if there is one.
    std::optional<std::optional<JobRef>> lowestJob();
    // Every job from firstId on in id order, the user's own only or everyone's.
    std::optional<QList<JobRef>> jobsFrom(int firstId, bool mine);
    // The named jobs with what they printed (all of them, or a failure: also when one of them is
    // no longer on the server).
    std::optional<QList<FinishedJob>> finishedJobs(const QList<int>& ids);
    // Every job from firstId on, of any user and in any state, in id order, with what the
    // finished ones printed: at most limit jobs (no more than kMostPrintedPerRequest) in one
    // request. Fewer than limit: there are no more.
    std::optional<QList<FinishedJob>> jobsPrintedFrom(int firstId, int limit);
    // cupsd answers a listing that makes it read the jobs' files for at most 500 jobs.
    static constexpr int kMostPrintedPerRequest = 500;
    // The jobs one request of finishedJobs asks about.
    static constexpr int kIdsPerRequest = 100;
    // The attributes finishedJobs asks about each job.
    static std::span<const char* const> printedAttributes();

    // Document `number` (from 1) of a job as CUPS keeps it (PreserveJobFiles), at most maxBytes;
    // nothing when CUPS has it no more, does not give it to this user, or it is larger. Asked
    // only as long as the deadline lasts.
    std::optional<QByteArray> document(int jobId, int number, qint64 maxBytes);
    // The paper a queue (its printer-uri) uses when a job asks for none (media-default); empty
    // when it does not say. Asked once per queue for the life of this object.
    QString defaultMedia(const QString& printerUri);
    // What is left of the requests' deadline.
    qint64 remainingMs() const { return m_deadline.remainingTime(); }

    // Sends each queue, on a fresh connection with no credentials, a Validate-Job under a name
    // that is not this user's: accepted by any queue, Unauthenticated; refused for want of
    // authentication by every one, Authenticated.
    UserNames userNames();

    const QString& error() const { return m_error; }
    // The server and the user as the client library names them.
    static QString server();
    static QString defaultUser();

private:
    bool connect();
    // A new connection with the deadline's wait; nullptr with the reason in m_error.
    http_t* open();
    // Sends a request on the connection; the response, or nullptr with the reason in m_error.
    Ipp send(Ipp request);
    UserNames validateAsStranger(const QString& queue);
    // The client library's wait, each half second without data: go on until the deadline.
    static int keepWaiting(http_t* http, void* self);
    QString m_user;
    QDeadlineTimer m_deadline;
    QHash<QString, QString> m_defaultMedia;
    http_t* m_http = nullptr;
    QString m_error;
};

} // namespace qmk::cupscounter
