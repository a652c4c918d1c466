#include "collector/Collector.h"

#include "collector/JobRecord.h"
#include "shared/cupscounter/CupsJobs.h"

#include <QSet>
#include <algorithm>

namespace qmk::collector {

using cupscounter::CupsJobs;
using cupscounter::FinishedJob;
using cupscounter::Gap;
using cupscounter::JobRef;

namespace {

PollResult unreachable(const QString& error)
{
    PollResult r;
    r.error = error;
    return r;
}

// The ids first to last that the state neither settled nor buffered, as one range.
std::optional<Gap> unseen(const CollectorState& state, int first, int last)
{
    std::optional<Gap> gap;
    for (int id = first; id <= last; ++id) {
        if (!state.isKnown(id, 0)) {
            if (!gap) {
                gap = Gap{id, id, QDateTime::currentDateTime()};
            }
            gap->last = id;
        }
    }
    return gap;
}

} // namespace

Collector::Collector(std::optional<CollectorState> state, QString cupsUser, QString serverName,
                     int jobsPerPoll, int jobsPerRequest)
    : m_state(std::move(state)),
      m_user(cupsUser.isEmpty() ? CupsJobs::defaultUser() : std::move(cupsUser)),
      m_serverName(std::move(serverName)), m_jobsPerPoll(jobsPerPoll),
      m_jobsPerRequest(std::max(1, jobsPerRequest))
{}

void Collector::confirm(qsizetype n)
{
    if (m_state) {
        m_state->confirm(n);
    }
}

PollResult Collector::poll(const PartTaken& partTaken)
{
    CupsJobs cups(m_user);
    const auto lowest = cups.lowestJob();
    if (!lowest) {
        return unreachable(cups.error());
    }
    PollResult r;
    if (!m_state) {
        // A first run counts from now on: the jobs in the history may have been counted by the
        // clients' watchers before.
        const auto all = cups.jobsFrom(1, false);
        if (!all) {
            return unreachable(cups.error());
        }
        CollectorState first;
        first.settled = first.settled.afterListing(*all, *all, *lowest);
        r.outcome = PollResult::Outcome::Adopted;
        r.adopted = int(
            std::count_if(all->begin(), all->end(), [](const JobRef& j) { return j.finished(); }));
        m_state = first;
        return r;
    }
    // What the listing starts from; the state takes it with the first part.
    CollectorState next = *m_state;
    cupscounter::CountedJobs& settled = next.settled;
    if (*lowest) {
        const JobRef& low = **lowest;
        if (low.id < settled.from && low.created > settled.seenCreated && settled.seenCreated > 0) {
            // Ids below the ones settled, made after them: CUPS numbers from 1 again.
            r.idsRestarted = true;
            next.idsRestarted = QDateTime::currentDateTime();
            settled.from = 1;
            settled.seen = 0;
            settled.seenCreated = 0;
            settled.counted.clear();
            // The buffered records' jobs went with the old numbering: their ids no longer name
            // anything CUPS lists, and must not hide a new job that has one of them (CUPS leaves
            // out the creation time now and then, and a missing time matches).
            for (PendingRecord& p : m_state->pending) {
                p.id = 0;
            }
        } else if (low.id > settled.from) {
            r.gap = unseen(next, settled.from, low.id - 1);
        }
    } else if (settled.from <= settled.seen) {
        r.gap = unseen(next, settled.from, settled.seen);
    }
    if (r.gap) {
        settled.lastGap = r.gap;
    }

    const auto all = cups.jobsFrom(settled.from, false);
    if (!all) {
        return unreachable(cups.error());
    }
    QList<int> fresh;
    // New jobs not yet taken into the state (past what one poll asks about, not yet asked
    // about, or held back): they count as unfinished, so the listing starts no later than them.
    QSet<int> waiting;
    for (const JobRef& j : *all) {
        if (j.finished() && !next.isKnown(j.id, j.created)) {
            if (fresh.size() < m_jobsPerPoll) {
                fresh.append(j.id);
            }
            waiting.insert(j.id);
        }
    }
    // The state as it is once the jobs out of `waiting` are settled.
    const auto take = [&] {
        QList<JobRef> settledNow = *all;
        for (JobRef& j : settledNow) {
            if (waiting.contains(j.id)) {
                j.state = 0;
            }
        }
        m_state->settled = next.settled.afterListing(*all, settledNow, *lowest);
        m_state->idsRestarted = next.idsRestarted;
    };
    r.outcome = PollResult::Outcome::Polled;
    for (qsizetype at = 0; at < fresh.size(); at += m_jobsPerRequest) {
        if (at > 0 && cups.remainingMs() < CupsJobs::pollDeadlineMs() / 2) {
            break;
        }
        auto jobs = cups.finishedJobs(fresh.mid(at, m_jobsPerRequest));
        if (!jobs) {
            if (at == 0) {
                return unreachable(cups.error());
            }
            r.outcome = PollResult::Outcome::Unreachable;
            r.error = cups.error();
            break;
        }
        // Oldest first, so that the buffer is sent in the order the jobs finished.
        std::sort(jobs->begin(), jobs->end(), [](const FinishedJob& a, const FinishedJob& b) {
            return std::pair(a.completed, a.id) < std::pair(b.completed, b.id);
        });
        for (const FinishedJob& job : *jobs) {
            JobRecord made = recordOf(job, m_serverName);
            (made.kind == JobRecord::Kind::HeldBack ? r.heldBack : r.notes) << made.notes;
            switch (made.kind) {
            case JobRecord::Kind::Record:
                m_state->pending.append({job.id, job.created, made.record});
                waiting.remove(job.id);
                ++r.records;
                break;
            case JobRecord::Kind::NothingPrinted:
                waiting.remove(job.id);
                ++r.nothingPrinted;
                break;
            case JobRecord::Kind::HeldBack:
                break;
            }
        }
        take();
        if (partTaken && !partTaken()) {
            return r;
        }
    }
    take();
    return r;
}

} // namespace qmk::collector
