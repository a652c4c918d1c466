#include "shared/db/StatementCancel.h"

#include "shared/db/DatabaseTarget.h"
#include "shared/db/RawHandle.h"

#include <csignal>
#include <libpq-fe.h>
#include <pthread.h>
#include <sqlite3.h>

namespace qmk {

namespace {

sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

// SIGUSR1 only wakes the waiting thread when the program ends normally.
sigset_t waitedSignals()
{
    sigset_t set = stopSignals();
    sigaddset(&set, SIGUSR1);
    return set;
}

} // namespace

StatementCancel::StatementCancel()
{
    const sigset_t set = waitedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    m_thread = std::thread([this] { waitForStop(); });
}

StatementCancel::~StatementCancel()
{
    pthread_kill(m_thread.native_handle(), SIGUSR1);
    m_thread.join();
    std::lock_guard guard(m_mutex);
    for (const Watched& w : m_watched) {
        if (w.pgCancel) {
            PQfreeCancel(static_cast<PGcancel*>(w.pgCancel));
        }
    }
    const sigset_t set = waitedSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void StatementCancel::watch(const QSqlDatabase& db)
{
    Watched w;
    if (engineOf(db) == Engine::PostgreSQL) {
        w.pgCancel = PQgetCancel(rawdb::postgres(db));
    } else {
        w.sqlite = rawdb::sqlite(db);
    }
    std::lock_guard guard(m_mutex);
    m_watched.push_back(w);
}

void StatementCancel::waitForStop()
{
    const sigset_t set = waitedSignals();
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    if (sig == SIGUSR1) {
        return;
    }
    m_signal = sig;
    // A cancel reaches only the statement under way: one that arrives between two statements is
    // lost, and the next would run to its end. So PostgreSQL's cancel is sent again every 100 ms
    // until the program ends, and whatever statement it begins after the stop fails within that
    // time. (Its cancel objects stand apart from the connections; an SQLite handle may be closed
    // by then, so it is interrupted once.)
    cancelWatched(true);
    const timespec interval{0, 100'000'000};
    while (sigtimedwait(&set, nullptr, &interval) != SIGUSR1) {
        cancelWatched(false);
    }
}

void StatementCancel::cancelWatched(bool first)
{
    std::lock_guard guard(m_mutex);
    for (const Watched& w : m_watched) {
        if (w.pgCancel) {
            char error[256];
            PQcancel(static_cast<PGcancel*>(w.pgCancel), error, sizeof error);
        }
        if (w.sqlite && first) {
            sqlite3_interrupt(static_cast<sqlite3*>(w.sqlite));
        }
    }
}

} // namespace qmk
