#include "collector/Collector.h"

#include "collector/JobRecord.h"
#include "shared/cupscounter/CupsJobs.h"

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
        first.seenUpTo(first.settled.seen, first.settled.seenCreated);
        for (const JobRef& j : *all) {
            if (!j.finished()) {
                first.wait(j.id, j.created);
            }
        }
        r.outcome = PollResult::Outcome::Adopted;
        r.adopted = int(
            std::count_if(all->begin(), all->end(), [](const JobRef& j) { return j.finished(); }));
        m_state = first;
        return r;
    }
    // The settled and waiting jobs as this poll leaves them; the state takes them with each part
    // (the records go into its buffer straight away).
    CollectorState next = *m_state;
    cupscounter::CountedJobs& settled = next.settled;
    const auto noticeGap = [&](const std::optional<Gap>& gap) {
        if (gap) {
            r.gap = r.gap ? Gap{std::min(r.gap->first, gap->first),
                                std::max(r.gap->last, gap->last), gap->noticed}
                          : *gap;
            settled.lastGap = r.gap;
        }
    };
    const JobRef* low = *lowest ? &**lowest : nullptr;
    if (low && low->id <= settled.seen && low->created > settled.seenCreated &&
        settled.seenCreated > 0) {
        // A job no later in number than those seen, made after them: CUPS numbers from 1 again.
        r.idsRestarted = true;
        next.idsRestarted = QDateTime::currentDateTime();
        settled = cupscounter::CountedJobs{1, 0, 0, {}, settled.lastGap};
        next.waiting.emplace();
        // The buffered records' jobs went with the old numbering: their ids no longer name
        // anything CUPS lists, and must not stand for a new job that has one of them (CUPS leaves
        // out the creation time now and then, and a missing time matches).
        for (CollectorState* state : {&*m_state, &next}) {
            for (PendingRecord& p : state->pending) {
                p.id = 0;
            }
        }
    }
    if (!next.waiting) {
        // A state from before the list of waiting jobs: the jobs it has not settled are those a
        // listing from its lowest unsettled job shows.
        const auto listed = cups.jobsFrom(settled.from, false);
        if (!listed) {
            return unreachable(cups.error());
        }
        QList<JobRef> unsettled;
        for (const JobRef& j : *listed) {
            if (j.id <= settled.seen && !next.isKnown(j.id, j.created)) {
                unsettled.append(j);
            }
        }
        next.seenUpTo(settled.seen, settled.seenCreated);
        for (const JobRef& j : unsettled) {
            next.wait(j.id, j.created);
        }
    }
    if (low && low->id > settled.from) {
        noticeGap(unseen(next, settled.from, low->id - 1));
        while (!next.waiting->isEmpty() && next.waiting->first().id < low->id) {
            next.settle(next.waiting->first().id);
        }
    } else if (!low && !next.waiting->isEmpty()) {
        noticeGap(unseen(next, settled.from, settled.seen));
        next.waiting->clear();
        next.seenUpTo(settled.seen, settled.seenCreated);
    }

    r.outcome = PollResult::Outcome::Polled;
    int parts = 0;
    int budget = m_jobsPerPoll;
    bool asked = false;
    // Whether one more request fits the poll's time: the first always does.
    const auto mayAsk = [&] {
        const bool may = !asked || cups.remainingMs() >= CupsJobs::pollDeadlineMs() / 2;
        asked = true;
        return may;
    };
    const auto take = [&] {
        m_state->settled = next.settled;
        m_state->waiting = next.waiting;
        m_state->idsRestarted = next.idsRestarted;
    };
    // Takes a part into the state: its unfinished jobs wait, its finished ones become records,
    // oldest first so that the buffer is sent in the order they finished; then hands the part to
    // the caller (false ends the poll).
    const auto takePart = [&](QList<FinishedJob>& jobs) {
        int last = 0;
        qint64 created = 0;
        for (const FinishedJob& job : jobs) {
            last = std::max(last, job.id);
            created = std::max(created, job.created);
            if (!job.finished()) {
                next.wait(job.id, job.created);
            }
        }
        jobs.removeIf([](const FinishedJob& j) { return !j.finished(); });
        std::sort(jobs.begin(), jobs.end(), [](const FinishedJob& a, const FinishedJob& b) {
            return std::pair(a.completed, a.id) < std::pair(b.completed, b.id);
        });
        // Only the jobs this part settles take from the poll's budget: jobs that wait again
        // (their names hidden) must not crowd out the new ones poll after poll.
        int taken = 0;
        for (const FinishedJob& job : jobs) {
            JobRecord made = recordOf(job, m_serverName);
            (made.kind == JobRecord::Kind::HeldBack ? r.heldBack : r.notes) << made.notes;
            switch (made.kind) {
            case JobRecord::Kind::Record:
                m_state->pending.append({job.id, job.created, made.record});
                next.settle(job.id);
                ++r.records;
                ++taken;
                break;
            case JobRecord::Kind::NothingPrinted:
                next.settle(job.id);
                ++r.nothingPrinted;
                ++taken;
                break;
            case JobRecord::Kind::HeldBack:
                next.wait(job.id, job.created);
                break;
            }
        }
        next.seenUpTo(last, created);
        budget -= taken;
        ++parts;
        take();
        return !partTaken || partTaken();
    };
    // A request failed: before the first part nothing changes, after it the parts taken stay.
    const auto failed = [&] {
        if (parts == 0) {
            return unreachable(cups.error());
        }
        r.outcome = PollResult::Outcome::Unreachable;
        r.error = cups.error();
        take();
        return r;
    };

    // The jobs that waited: asked by id, a part at a time.
    const QList<JobRef> waited = *next.waiting;
    for (qsizetype at = 0; at < waited.size() && budget > 0;) {
        if (!mayAsk()) {
            take();
            return r;
        }
        QList<int> ids;
        for (const JobRef& j : waited.mid(at, std::min(m_jobsPerRequest, budget))) {
            ids.append(j.id);
        }
        at += ids.size();
        auto jobs = cups.finishedJobs(ids);
        if (!jobs) {
            // One of them may have left the history: see which are still there.
            const auto listed = cups.jobsFrom(ids.first(), false);
            if (!listed) {
                return failed();
            }
            QList<int> present;
            for (const JobRef& j : *listed) {
                if (ids.contains(j.id)) {
                    present.append(j.id);
                }
            }
            if (present.size() == ids.size()) {
                return failed();
            }
            for (int id : ids) {
                if (!present.contains(id)) {
                    noticeGap(Gap{id, id, QDateTime::currentDateTime()});
                    next.settle(id);
                }
            }
            jobs = present.isEmpty() ? QList<FinishedJob>() : cups.finishedJobs(present);
            if (!jobs) {
                return failed();
            }
        }
        jobs->removeIf([](const FinishedJob& j) { return !j.finished(); });
        if (!jobs->isEmpty() && !takePart(*jobs)) {
            return r;
        }
    }

    // The jobs past the highest seen, listed with their figures (one request a part, unless
    // unfinished jobs take room in it): parts of jobsPerRequest finished jobs. A page that
    // fills a part leaves the rest of it to the next one.
    const int limit = std::min(m_jobsPerRequest, CupsJobs::kMostPrintedPerRequest);
    int cursor = settled.seen + 1;
    bool more = true;
    bool late = false;
    while (more && !late && budget > 0) {
        QList<FinishedJob> part;
        int finished = 0;
        const int wanted = std::min(m_jobsPerRequest, budget);
        while (more && finished < wanted) {
            if (!mayAsk()) {
                late = true;
                break;
            }
            const auto page = cups.jobsPrintedFrom(cursor, limit);
            if (!page) {
                return failed();
            }
            qsizetype used = 0;
            for (; used < page->size() && finished < wanted; ++used) {
                const FinishedJob& job = page->at(used);
                part.append(job);
                finished += job.finished() ? 1 : 0;
                cursor = job.id + 1;
            }
            more = page->size() == limit || used < page->size();
        }
        if (!part.isEmpty() && !takePart(part)) {
            return r;
        }
    }
    take();
    return r;
}

} // namespace qmk::collector
