#pragma once
// One poll of the print server's CUPS: every user's jobs that finished since the last poll become
// print records in the pending buffer of the collector's state. The jobs that waited (held,
// printing, names hidden) are asked by id; the jobs past the highest seen are listed with their
// figures, a request a part, so that the jobs settled behind a waiting one are never listed
// again. The poll changes only the state in memory, one part at a time, so that the caller can
// deliver what is buffered while the poll asks about the next jobs; the caller writes the state
// to the state folder before it delivers anything.

#include "collector/CollectorState.h"
#include "shared/cupscounter/CupsJobs.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace qmk::collector {

struct PollResult {
    enum class Outcome {
        Adopted,     // first run: the finished jobs in the history were taken as counted
        Polled,      // the jobs that finished since the last poll were buffered (maybe none)
        Unreachable, // CUPS could not be reached or refused a request: nothing changed but
                     // the parts taken before it (records counts them)
    };
    Outcome outcome = Outcome::Unreachable;
    QString error;
    int adopted = 0;
    int records = 0;        // records added to the buffer
    int nothingPrinted = 0; // finished jobs without a printed page
    QStringList notes;      // names cut, values filled in
    QStringList heldBack;   // why finished jobs wait for the next poll (CUPS hid who sent them)
    // Jobs that left the history unseen, noticed now: every one, in ranges of ids in order.
    QList<cupscounter::Gap> missed;
    bool idsRestarted = false; // CUPS lost its history and numbers from 1 again
    // The ids below the first job a first run over an empty history saw: older than the
    // collector or missed, which CUPS cannot tell (first and last; none when there were none).
    std::optional<cupscounter::Gap> beforeFirstSeen;
    // The first answer of a run found no finished job in CUPS although it has numbered jobs:
    // it keeps no history (PreserveJobHistory No), and jobs that finish between polls are lost.
    bool noHistory = false;

    static PollResult unreachable(const QString& why)
    {
        PollResult r;
        r.error = why;
        return r;
    }
};

class Collector {
public:
    // The most finished jobs one poll makes records of. CUPS is asked about them a hundred at a
    // time (a part), and only while less than half of the poll's deadline has gone, so that a
    // long backlog or a slow CUPS never runs a poll past it; the others wait for the next poll.
    static constexpr int kJobsPerPoll = 1000;

    // state: what the state folder holds, nullopt on a first run. cupsUser: the name the requests
    // go under (empty: the client library's user); serverName: the computer name of jobs sent on
    // the print server itself. jobsPerPoll, jobsPerRequest: in place of kJobsPerPoll and the
    // hundred finished jobs a part.
    Collector(std::optional<CollectorState> state, QString cupsUser, QString serverName,
              int jobsPerPoll = kJobsPerPoll,
              int jobsPerRequest = cupscounter::CupsJobs::kIdsPerRequest);

    // Called each time the jobs of one part are in the state (their records buffered, the jobs
    // settled); returning false ends the poll there.
    using PartTaken = std::function<bool()>;
    PollResult poll(const PartTaken& partTaken = {});
    // Nullopt until the first poll that reached CUPS on a first run.
    const std::optional<CollectorState>& state() const { return m_state; }
    // The first n pending records were confirmed by the collection server.
    void confirm(qsizetype n);

private:
    class Run; // one poll's steps and what they share
    PollResult adopt(cupscounter::CupsJobs& cups, const std::optional<cupscounter::JobRef>& lowest);
    // Whether CUPS keeps no finished jobs: its configuration says so (where this user may read
    // it), or it shows none although it has numbered jobs.
    bool keepsNoHistory(cupscounter::CupsJobs& cups) const;
    std::optional<CollectorState> m_state;
    bool m_askedHistory = false; // whether this run looked for a history yet
    QString m_user;
    QString m_serverName;
    int m_jobsPerPoll;
    int m_jobsPerRequest;
};

} // namespace qmk::collector
