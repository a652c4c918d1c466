#pragma once
// Ends a long database program's work at SIGTERM or SIGINT without leaving anything behind: the
// statements under way on the watched connections are cancelled (PostgreSQL's cancel request,
// SQLite's interrupt; PostgreSQL's again every 100 ms until the program ends, so that a
// statement begun after the stop fails too), so that they fail at once and their transactions roll
// back, instead of a server going on with a statement whose program is gone and holding its locks
// until it ends.

#include <QSqlDatabase>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace qmk {

class StatementCancel {
public:
    // Blocks SIGTERM and SIGINT in this thread and every thread it starts later, and waits for
    // them on a thread of its own. Make it before any other thread.
    StatementCancel();
    // Unblocks the signals again.
    ~StatementCancel();
    StatementCancel(const StatementCancel&) = delete;
    StatementCancel& operator=(const StatementCancel&) = delete;

    // Cancels db's statements at a stop. Throws DatabaseError when the driver gives no handle.
    void watch(const QSqlDatabase& db);
    // The signal that stopped the program; 0 while none came.
    int stopSignal() const { return m_signal; }

private:
    void waitForStop();
    // Cancels the watched connections' statements; SQLite's only the first time.
    void cancelWatched(bool first);

    struct Watched {
        void* pgCancel = nullptr; // PGcancel*
        void* sqlite = nullptr;   // sqlite3*
    };
    std::mutex m_mutex;
    std::vector<Watched> m_watched;
    std::atomic<int> m_signal{0};
    std::thread m_thread;
};

} // namespace qmk
