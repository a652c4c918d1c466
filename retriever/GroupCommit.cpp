#include "retriever/GroupCommit.h"

#include "retriever/ServerMetrics.h"
#include "retriever/TNewServerThread.h"
#include "retriever/TdmDatabase.h"
#include "shared/db/DatabaseTarget.h"

#include <QThread>
#include <algorithm>
#include <cstdio>
#include <shared_mutex>

namespace qmk::retriever {

namespace {
// At most this many records a batch (a console waits for the batch under way). On PostgreSQL,
// where writers work side by side, fewer: the records queued are shared out among them.
constexpr size_t kMaxBatch = 1000;
constexpr size_t kMaxPostgreSqlBatch = 100;
constexpr int kPostgreSqlWriters = 4;
} // namespace

int GroupCommit::writersFor(const QString& databasePath)
{
    return DatabaseTarget::isPostgreSql(databasePath) ? kPostgreSqlWriters : 1;
}

GroupCommit::GroupCommit(const QString& databasePath, DatabaseLock& lock, int storeMs,
                         ServerMetrics* metrics)
    : m_databasePath(databasePath), m_lock(lock), m_storeMs(storeMs), m_metrics(metrics),
      m_maxBatch(DatabaseTarget::isPostgreSql(databasePath) ? kMaxPostgreSqlBatch : kMaxBatch)
{
    m_clock.start();
    const int writers = writersFor(databasePath);
    for (int i = 0; i < writers; ++i) {
        m_writers.push_back(std::make_unique<Writer>());
    }
    for (const auto& w : m_writers) {
        w->thread = std::thread([this, writer = w.get()] { run(*writer); });
    }
}

GroupCommit::~GroupCommit()
{
    stop();
    for (const auto& w : m_writers) {
        w->thread.join();
    }
}

void GroupCommit::stop()
{
    {
        std::lock_guard guard(m_mutex);
        m_stopping = true;
        for (const auto& w : m_writers) {
            w->wake.notify_all();
        }
    }
    m_done.notify_all();
}

qint64 GroupCommit::queued()
{
    std::lock_guard guard(m_mutex);
    return m_unstored;
}

bool GroupCommit::failing()
{
    std::lock_guard guard(m_mutex);
    return m_failing > 0;
}

GroupCommit::Ticket GroupCommit::submit(std::vector<ReceivedRecord> records)
{
    auto ticket = std::make_shared<Submission>();
    ticket->m_records = std::move(records);
    std::lock_guard guard(m_mutex);
    ticket->m_submittedMs = m_clock.elapsed();
    m_unstored += qint64(ticket->m_records.size());
    m_queue.push_back(ticket);
    // The writer that waited last takes it: under a light load one writer does the work.
    if (!m_idle.empty()) {
        Writer* w = m_idle.back();
        m_idle.pop_back();
        w->wake.notify_one();
    }
    return ticket;
}

GroupCommit::Outcome GroupCommit::wait(std::deque<Ticket>& tickets, size_t pending,
                                       const std::atomic<bool>& terminated)
{
    std::unique_lock guard(m_mutex);
    for (;;) {
        while (!tickets.empty() && tickets.front()->m_state == Submission::State::Stored) {
            tickets.pop_front();
        }
        if (tickets.size() <= pending) {
            return Outcome::Stored;
        }
        // A batch under way is finished or given back first, so that what the session then
        // reports as not stored was not stored.
        if (terminated && std::none_of(tickets.begin(), tickets.end(), [](const Ticket& t) {
                return t->m_state == Submission::State::Writing;
            })) {
            return Outcome::Terminated;
        }
        if (m_failingSinceMs >= 0 &&
            m_clock.elapsed() - std::max(tickets.front()->m_submittedMs, m_failingSinceMs) >=
                m_storeMs) {
            return Outcome::GaveUp;
        }
        m_done.wait_for(guard, std::chrono::milliseconds(50));
    }
}

std::vector<ReceivedRecord> GroupCommit::withdraw(const std::deque<Ticket>& tickets)
{
    std::vector<ReceivedRecord> left;
    std::lock_guard guard(m_mutex);
    for (const Ticket& t : tickets) {
        if (t->m_state == Submission::State::Queued) {
            m_queue.erase(std::remove(m_queue.begin(), m_queue.end(), t), m_queue.end());
        }
        if (t->m_state != Submission::State::Stored && t->m_state != Submission::State::Withdrawn) {
            m_unstored -= qint64(t->m_records.size());
        }
        if (t->m_state != Submission::State::Stored) {
            t->m_state = Submission::State::Withdrawn;
            left.insert(left.end(), t->m_records.begin(), t->m_records.end());
        }
    }
    return left;
}

std::vector<GroupCommit::Ticket> GroupCommit::take(Writer& self)
{
    std::unique_lock guard(m_mutex);
    while (!m_stopping && m_queue.empty()) {
        m_idle.push_back(&self);
        self.wake.wait(guard);
        m_idle.erase(std::remove(m_idle.begin(), m_idle.end(), &self), m_idle.end());
    }
    std::vector<Ticket> batch;
    size_t records = 0;
    while (!m_stopping && !m_queue.empty() &&
           (batch.empty() || records + m_queue.front()->m_records.size() <= m_maxBatch)) {
        Ticket t = std::move(m_queue.front());
        m_queue.pop_front();
        records += t->m_records.size();
        t->m_state = Submission::State::Writing;
        batch.push_back(std::move(t));
    }
    // More than this writer takes: the next idle one takes the rest at once.
    if (!m_queue.empty() && !m_idle.empty()) {
        Writer* w = m_idle.back();
        m_idle.pop_back();
        w->wake.notify_one();
    }
    return batch;
}

void GroupCommit::write(TdmDatabase& db, std::vector<Ticket>& batch)
{
    // A batch first goes without savepoints (on PostgreSQL its rows in one statement); a refusal,
    // which ends the transaction on PostgreSQL, has it written again record by record with a
    // savepoint each, so that a refused record refuses only itself. On PostgreSQL new users and
    // printers are added before the batch (see AddNames).
    const bool oneWriter = db.oneWriter();
    bool savepoints = false;
    for (;;) {
        std::vector<std::pair<QByteArray, QString>> dropped;
        qint64 rowCount = 0;
        qint64 empty = 0;
        QElapsedTimer timer;
        timer.start();
        qint64 lockWaitUs = 0;
        try {
            std::shared_lock guard(m_lock);
            lockWaitUs = timer.nsecsElapsed() / 1000;
            if (dropWithdrawn(batch)) {
                giveBack(batch);
                return;
            }
            if (!oneWriter && !savepoints) {
                db.AddNames(fields(batch));
            }
            db.BeginTransaction();
            // What a session took back while this writer waited for the database stays out.
            if (dropWithdrawn(batch)) {
                db.RollbackTransaction();
                giveBack(batch);
                return;
            }
            const std::vector<const ReceivedRecord*> rows = ordered(batch, oneWriter);
            // An empty record (an ETX alone) stores no row, and is not reported.
            empty = std::count_if(rows.begin(), rows.end(),
                                  [](const ReceivedRecord* r) { return r->bytes.isEmpty(); });
            rowCount = qint64(rows.size());
            if (!savepoints && db.batchesRecords()) {
                std::vector<const record::Decoded*> decoded;
                for (const ReceivedRecord* r : rows) {
                    decoded.push_back(&r->fields);
                }
                for (const auto& [i, why] : db.StoreBatch(decoded)) {
                    if (!rows[i]->bytes.isEmpty()) {
                        dropped.emplace_back(rows[i]->bytes, why);
                    }
                }
            } else {
                for (const ReceivedRecord* r : rows) {
                    if (auto why = db.StoreRecord(r->fields, savepoints);
                        why && !r->bytes.isEmpty()) {
                        dropped.emplace_back(r->bytes, *why);
                    }
                }
            }
            db.CommitTransaction();
        } catch (const DatabaseError& e) {
            db.RollbackTransaction();
            if (e.transient() || savepoints) {
                throw;
            }
            savepoints = true;
            continue;
        }
        for (const auto& [bytes, why] : dropped) {
            reportDroppedRecord(bytes, why);
        }
        if (m_metrics) {
            const qint64 unusable = empty + qint64(dropped.size());
            m_metrics->batchStored(rowCount - unusable, lockWaitUs,
                                   timer.nsecsElapsed() / 1000 - lockWaitUs);
            m_metrics->refused(ServerMetrics::Refused::Unusable, unusable);
        }
        complete(batch);
        return;
    }
}

std::vector<const ReceivedRecord*> GroupCommit::ordered(const std::vector<Ticket>& batch,
                                                        bool oneWriter)
{
    std::vector<const ReceivedRecord*> records;
    for (const Ticket& t : batch) {
        for (const ReceivedRecord& r : t->m_records) {
            records.push_back(&r);
        }
    }
    // On PostgreSQL in the order of the records' bytes (their time stamps first): two writers
    // that store the same records at once (an agent's resend to two servers) take the rows'
    // locks in the same order and so never lock each other out. SQLite has one writer: the
    // order they came in.
    if (!oneWriter) {
        std::stable_sort(
            records.begin(), records.end(),
            [](const ReceivedRecord* x, const ReceivedRecord* y) { return x->bytes < y->bytes; });
    }
    return records;
}

std::vector<const record::Decoded*> GroupCommit::fields(const std::vector<Ticket>& batch)
{
    std::vector<const record::Decoded*> out;
    for (const Ticket& t : batch) {
        for (const ReceivedRecord& r : t->m_records) {
            out.push_back(&r.fields);
        }
    }
    return out;
}

void GroupCommit::complete(const std::vector<Ticket>& batch)
{
    {
        std::lock_guard guard(m_mutex);
        for (const Ticket& t : batch) {
            t->m_state = Submission::State::Stored;
            m_unstored -= qint64(t->m_records.size());
        }
    }
    m_done.notify_all();
}

void GroupCommit::giveBack(const std::vector<Ticket>& batch)
{
    {
        std::lock_guard guard(m_mutex);
        for (const Ticket& t : batch) {
            t->m_state = Submission::State::Queued;
        }
    }
    m_done.notify_all();
}

bool GroupCommit::dropWithdrawn(std::vector<Ticket>& batch)
{
    std::lock_guard guard(m_mutex);
    std::erase_if(batch,
                  [](const Ticket& t) { return t->m_state == Submission::State::Withdrawn; });
    return batch.empty() || m_stopping;
}

void GroupCommit::pause(int ms)
{
    std::unique_lock guard(m_mutex);
    m_done.wait_for(guard, std::chrono::milliseconds(ms), [&] { return m_stopping; });
}

void GroupCommit::run(Writer& self)
{
    std::unique_ptr<TdmDatabase> db;
    bool failing = false;
    int backOffMs = 100;
    const auto setFailing = [&](bool now) {
        std::lock_guard guard(m_mutex);
        if (now != failing) {
            m_failing += now ? 1 : -1;
            if (now && m_failingSinceMs < 0) {
                m_failingSinceMs = m_clock.elapsed();
            } else if (!now && m_failing == 0) {
                m_failingSinceMs = -1;
            }
            failing = now;
        }
    };
    for (std::vector<Ticket> batch; !(batch = take(self)).empty();) {
        while (!batch.empty()) {
            try {
                if (!db) {
                    db = std::make_unique<TdmDatabase>(m_databasePath);
                    if (failing) {
                        db->recoverAfterFailure();
                    }
                    db->becomeWriter();
                }
                write(*db, batch);
                batch.clear();
                if (failing) {
                    std::fputs("qmkRetriever: records written again\n", stderr);
                }
                setFailing(false);
                backOffMs = 100;
            } catch (const std::exception& e) {
                if (!failing) {
                    std::fprintf(stderr,
                                 "qmkRetriever: cannot write records now, trying again: %s\n",
                                 e.what());
                }
                setFailing(true);
                m_done.notify_all();
                // The next try opens a connection afresh: one opened while the file could not be
                // written stays read-only, whatever becomes of the file.
                db.reset();
                if (dropWithdrawn(batch)) {
                    giveBack(batch);
                    break;
                }
                pause(backOffMs);
                backOffMs = std::min(backOffMs * 2, 2000);
            }
        }
    }
}

} // namespace qmk::retriever
