#include "collector/Collector.h"

#include "collector/JobRecord.h"
#include "shared/cupscounter/CupsJobs.h"
#include "shared/cupscounter/JobFigures.h"

#include <algorithm>

namespace qmk::collector {

using cupscounter::CupsJobs;
using cupscounter::FinishedJob;
using cupscounter::Gap;
using cupscounter::JobRef;

namespace {} // namespace

// One poll, step by step: what CUPS's lowest job says of the state (a first run, a restarted
// numbering, jobs gone unseen), the jobs that waited asked by id, then the jobs past the highest
// seen listed with their figures. The steps share the state as the poll leaves it (next), the
// result, the budget of jobs and the time; a step that returns false has ended the poll.
class Collector::Run {
public:
    Run(Collector& collector, CupsJobs& cups, const PartTaken& partTaken)
        : m_c(collector), m_cups(cups), m_partTaken(partTaken), m_next(*collector.m_state),
          m_budget(collector.m_jobsPerPoll)
    {
        m_r.outcome = PollResult::Outcome::Polled;
    }

    PollResult poll(const std::optional<JobRef>& lowest)
    {
        const JobRef* low = lowest ? &*lowest : nullptr;
        if (low && isRestartedNumbering(*low)) {
            restartNumbering();
        }
        if (!m_next.waiting && !findWaitingOfOldState()) {
            return PollResult::unreachable(m_cups.error());
        }
        settleGone(low);
        if (askWaiting() && listNew()) {
            take();
        }
        return m_r;
    }

private:
    cupscounter::CountedJobs& settled() { return m_next.settled; }

    // A job no later in number than those seen, made after them: CUPS numbers from 1 again.
    bool isRestartedNumbering(const JobRef& low)
    {
        return low.id <= settled().seen && low.created > settled().seenCreated &&
               settled().seenCreated > 0;
    }

    void restartNumbering()
    {
        m_r.idsRestarted = true;
        m_next.idsRestarted = QDateTime::currentDateTime();
        settled() = cupscounter::CountedJobs{1, 0, 0, {}, settled().lastGap};
        m_next.waiting.emplace();
        // The buffered records' jobs went with the old numbering: their ids no longer name
        // anything CUPS lists, and must not stand for a new job that has one of them (CUPS leaves
        // out the creation time now and then, and a missing time matches).
        for (CollectorState* state : {&*m_c.m_state, &m_next}) {
            for (PendingRecord& p : state->pending) {
                p.id = 0;
            }
        }
    }

    // A state from before the list of waiting jobs: the jobs it has not settled are those a
    // listing from its lowest unsettled job shows.
    bool findWaitingOfOldState()
    {
        const auto listed = m_cups.jobsFrom(settled().from, false);
        if (!listed) {
            return false;
        }
        QList<JobRef> unsettled;
        for (const JobRef& j : *listed) {
            if (j.id <= settled().seen && !m_next.isKnown(j.id, j.created)) {
                unsettled.append(j);
            }
        }
        m_next.seenUpTo(settled().seen, settled().seenCreated);
        for (const JobRef& j : unsettled) {
            m_next.wait(j.id, j.created);
        }
        return true;
    }

    // The ids first to last that the state neither settled nor buffered are missed, each range
    // of them noticed once.
    void missUnseen(int first, int last)
    {
        std::optional<Gap> gap;
        const auto flush = [&] {
            if (gap) {
                miss(*gap);
                gap.reset();
            }
        };
        for (int id = first; id <= last; ++id) {
            if (m_next.isKnown(id, 0)) {
                flush();
            } else if (gap) {
                gap->last = id;
            } else {
                gap = Gap{id, id, QDateTime::currentDateTime()};
            }
        }
        flush();
    }

    void miss(const Gap& gap)
    {
        m_r.missed.append(gap);
        m_next.miss(gap);
    }

    // Jobs below the lowest CUPS still has, or all it had when it has none, left it: those the
    // state did not know are missed, those that waited are settled.
    void settleGone(const JobRef* low)
    {
        if (low && m_next.awaitingFirstJob) {
            // A first run over an empty history: what came before the first job seen is older
            // than the collector or missed, which CUPS cannot tell.
            if (low->id > settled().from) {
                m_r.beforeFirstSeen =
                    Gap{settled().from, low->id - 1, QDateTime::currentDateTime()};
                m_next.seenUpTo(low->id - 1, 0);
            }
            m_next.awaitingFirstJob = false;
        }
        if (low && low->id > settled().from) {
            missUnseen(settled().from, low->id - 1);
            while (!m_next.waiting->isEmpty() && m_next.waiting->first().id < low->id) {
                m_next.settle(m_next.waiting->first().id);
            }
        } else if (!low && !m_next.waiting->isEmpty()) {
            missUnseen(settled().from, settled().seen);
            m_next.waiting->clear();
            m_next.seenUpTo(settled().seen, settled().seenCreated);
        }
    }

    // Whether one more request fits the poll's time: the first always does.
    bool mayAsk()
    {
        const bool may = !m_asked || m_cups.remainingMs() >= CupsJobs::pollDeadlineMs() / 2;
        m_asked = true;
        return may;
    }

    // The poll's jobs so far into the collector's state.
    void take()
    {
        m_c.m_state->settled = m_next.settled;
        m_c.m_state->waiting = m_next.waiting;
        m_c.m_state->idsRestarted = m_next.idsRestarted;
        m_c.m_state->missed = m_next.missed;
        m_c.m_state->missedJobs = m_next.missedJobs;
        m_c.m_state->awaitingFirstJob = m_next.awaitingFirstJob;
    }

    // A request failed: before the first part nothing changes, after it the parts taken stay.
    bool failed()
    {
        if (m_parts == 0) {
            m_r = PollResult::unreachable(m_cups.error());
            return false;
        }
        m_r.outcome = PollResult::Outcome::Unreachable;
        m_r.error = m_cups.error();
        take();
        return false;
    }

    // One finished job into the state: a record, a job that printed nothing, or one that waits
    // for its names. True when it settles.
    bool settle(const FinishedJob& job)
    {
        const cupscounter::JobFigures figures =
            printedPages(job) ? cupscounter::figuresOf(job, m_cups) : cupscounter::JobFigures{};
        JobRecord made = recordOf(job, figures, m_c.m_serverName);
        (made.kind == JobRecord::Kind::HeldBack ? m_r.heldBack : m_r.notes) << made.notes;
        switch (made.kind) {
        case JobRecord::Kind::Record:
            m_c.m_state->pending.append({job.id, job.created, made.record});
            ++m_r.records;
            break;
        case JobRecord::Kind::NothingPrinted:
            ++m_r.nothingPrinted;
            break;
        case JobRecord::Kind::HeldBack:
            m_next.wait(job.id, job.created);
            return false;
        }
        m_next.settle(job.id);
        return true;
    }

    // Takes a part into the state: its unfinished jobs wait, its finished ones become records,
    // oldest first so that the buffer is sent in the order they finished; then hands the part to
    // the caller (false ends the poll).
    bool takePart(QList<FinishedJob>& jobs)
    {
        int last = 0;
        qint64 created = 0;
        for (const FinishedJob& job : jobs) {
            last = std::max(last, job.id);
            created = std::max(created, job.created);
            if (!job.finished()) {
                m_next.wait(job.id, job.created);
            }
        }
        jobs.removeIf([](const FinishedJob& j) { return !j.finished(); });
        std::sort(jobs.begin(), jobs.end(), [](const FinishedJob& a, const FinishedJob& b) {
            return std::pair(a.completed, a.id) < std::pair(b.completed, b.id);
        });
        // Only the jobs this part settles take from the poll's budget: jobs that wait again
        // (their names hidden) must not crowd out the new ones poll after poll.
        for (const FinishedJob& job : jobs) {
            m_budget -= settle(job) ? 1 : 0;
        }
        m_next.seenUpTo(last, created);
        ++m_parts;
        take();
        return !m_partTaken || m_partTaken();
    }

    // The named waiting jobs with their figures; those gone from the history are missed.
    std::optional<QList<FinishedJob>> askIds(const QList<int>& ids)
    {
        if (auto jobs = m_cups.finishedJobs(ids)) {
            return jobs;
        }
        // One of them may have left the history: see which are still there.
        const auto listed = m_cups.jobsFrom(ids.first(), false);
        if (!listed) {
            return std::nullopt;
        }
        QList<int> present;
        for (const JobRef& j : *listed) {
            if (ids.contains(j.id)) {
                present.append(j.id);
            }
        }
        if (present.size() == ids.size()) {
            return std::nullopt;
        }
        for (int id : ids) {
            if (!present.contains(id)) {
                miss(Gap{id, id, QDateTime::currentDateTime()});
                m_next.settle(id);
            }
        }
        return present.isEmpty() ? QList<FinishedJob>() : m_cups.finishedJobs(present);
    }

    // The jobs that waited: asked by id, a part at a time.
    bool askWaiting()
    {
        const QList<JobRef> waited = *m_next.waiting;
        for (qsizetype at = 0; at < waited.size() && m_budget > 0;) {
            if (!mayAsk()) {
                take();
                return false;
            }
            QList<int> ids;
            for (const JobRef& j : waited.mid(at, std::min(m_c.m_jobsPerRequest, m_budget))) {
                ids.append(j.id);
            }
            at += ids.size();
            auto jobs = askIds(ids);
            if (!jobs) {
                return failed();
            }
            jobs->removeIf([](const FinishedJob& j) { return !j.finished(); });
            if (!jobs->isEmpty() && !takePart(*jobs)) {
                return false;
            }
        }
        return true;
    }

    // The jobs past the highest seen, listed with their figures (one request a part, unless
    // unfinished jobs take room in it): parts of jobsPerRequest finished jobs. A page that
    // fills a part leaves the rest of it to the next one.
    bool listNew()
    {
        const int limit = std::min(m_c.m_jobsPerRequest, CupsJobs::kMostPrintedPerRequest);
        int cursor = settled().seen + 1;
        bool more = true;
        while (more && m_budget > 0) {
            QList<FinishedJob> part;
            int finished = 0;
            const int wanted = std::min(m_c.m_jobsPerRequest, m_budget);
            while (more && finished < wanted) {
                if (!mayAsk()) {
                    return part.isEmpty() || takePart(part);
                }
                const auto page = m_cups.jobsPrintedFrom(cursor, limit);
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
                return false;
            }
        }
        return true;
    }

    Collector& m_c;
    CupsJobs& m_cups;
    const PartTaken& m_partTaken;
    CollectorState m_next; // the settled and waiting jobs as this poll leaves them
    PollResult m_r;
    int m_parts = 0;
    int m_budget;
    bool m_asked = false;
};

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
        return PollResult::unreachable(cups.error());
    }
    if (!m_state) {
        return adopt(cups, *lowest);
    }
    const std::optional<JobRef> low = *lowest;
    PollResult r = Run(*this, cups, partTaken).poll(low);
    if (!m_askedHistory && r.outcome != PollResult::Outcome::Unreachable) {
        m_askedHistory = true;
        r.noHistory = keepsNoHistory(cups);
    }
    return r;
}

} // namespace qmk::collector
