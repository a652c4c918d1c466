#pragma once
// Group commit: the records every agent session of the server receives go into shared
// transactions. A session hands over the records of each receive (submit) and waits for them
// before it acknowledges the connection; writer threads take whatever is queued, write it in one
// transaction (each record on its own: a refused record refuses only itself) and complete the
// submissions once the commit is durable. A batch holds the database lock shared, so a console
// holding it keeps every write off. One writer on SQLite (one writer at a time writes the
// file), several on PostgreSQL, each with a part of the totals of its own.

#include "retriever/DatabaseLock.h"
#include "shared/PrintRecord.h"

#include <QElapsedTimer>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qmk::retriever {

class TdmDatabase;
class ServerMetrics;

struct ReceivedRecord {
    QByteArray bytes;
    record::Decoded fields;
};

class GroupCommit {
public:
    // The records of one receive, from their submission until they are stored.
    class Submission {
    public:
        const std::vector<ReceivedRecord>& records() const { return m_records; }

    private:
        friend class GroupCommit;
        enum class State { Queued, Writing, Stored, Withdrawn };
        std::vector<ReceivedRecord> m_records;
        State m_state = State::Queued;
        qint64 m_submittedMs = 0;
    };
    using Ticket = std::shared_ptr<Submission>;

    // Writers on databasePath (a DatabasePath value); storeMs: how long a submission waits while
    // the database takes nothing before wait() gives up on it.
    // metrics: what the writers add their figures to, if anything.
    GroupCommit(const QString& databasePath, DatabaseLock& lock, int storeMs,
                ServerMetrics* metrics = nullptr);
    // Stops the writers; a batch under way is finished first.
    ~GroupCommit();
    // Takes no new batch from now on: one taken but not begun yet (waiting for the database
    // lock, or for the database after a failure) goes back to its sessions unwritten. A stop
    // calls this before it closes the console sessions, whose lock such a batch may wait for.
    void stop();
    GroupCommit(const GroupCommit&) = delete;
    GroupCommit& operator=(const GroupCommit&) = delete;

    Ticket submit(std::vector<ReceivedRecord> records);
    enum class Outcome { Stored, GaveUp, Terminated };
    // Waits until at most `pending` of tickets (from the front) are not stored yet, and removes
    // the stored ones from the front. GaveUp when the database has been failing for storeMs
    // since the oldest one was submitted, Terminated when terminated is set.
    Outcome wait(std::deque<Ticket>& tickets, size_t pending, const std::atomic<bool>& terminated);
    // Takes the tickets back: what is not written yet will not be. The records of those not
    // stored.
    std::vector<ReceivedRecord> withdraw(const std::deque<Ticket>& tickets);

    // Records submitted and not stored yet (queued, or in a batch not committed yet); whether
    // the database takes none now.
    qint64 queued();
    bool failing();

    // How many writers an engine gets.
    static int writersFor(const QString& databasePath);

private:
    struct Writer {
        std::thread thread;
        std::condition_variable wake;
    };
    void run(Writer& self);
    // The next batch for self: waits for queued work; empty when stopping.
    std::vector<Ticket> take(Writer& self);
    // Writes batch in one transaction under the database lock and completes it. Throws on a
    // failure that a later try may not meet.
    void write(TdmDatabase& db, std::vector<Ticket>& batch);
    void complete(const std::vector<Ticket>& batch);
    // The batch's records in the order they are written, and their fields as they came.
    static std::vector<const ReceivedRecord*> ordered(const std::vector<Ticket>& batch,
                                                      bool oneWriter);
    static std::vector<const record::Decoded*> fields(const std::vector<Ticket>& batch);
    // The batch's tickets are not written: they are as if never taken.
    void giveBack(const std::vector<Ticket>& batch);
    // Drops the withdrawn tickets from batch; true when none is left or the writers stop.
    bool dropWithdrawn(std::vector<Ticket>& batch);
    void pause(int ms);

    const QString m_databasePath;
    DatabaseLock& m_lock;
    const int m_storeMs;
    ServerMetrics* const m_metrics;
    const size_t m_maxBatch;
    QElapsedTimer m_clock;

    std::mutex m_mutex;
    std::condition_variable m_done; // a submission was stored or the writers began failing
    std::deque<Ticket> m_queue;
    std::vector<Writer*> m_idle; // the writers waiting for work, the last one to wait on top
    bool m_stopping = false;
    qint64 m_failingSinceMs = -1; // since when every writer's last try failed; -1: none failing
    int m_failing = 0;            // writers whose last try failed
    qint64 m_unstored = 0;        // records submitted, neither stored nor withdrawn
    std::vector<std::unique_ptr<Writer>> m_writers;
};

} // namespace qmk::retriever
