#pragma once
// The database lock "nwtDatabase", a lock on the batch: a writer holds it shared while it writes
// one batch of records (so several writers of one server may write at once where the engine
// lets them), a console session holds it exclusively from "DBREAD" to its next message, which
// keeps every write off. A console waiting for it goes before any batch not yet begun, so that
// a steady stream of records cannot keep it out. Waiting is on a condition, so a hand-over costs
// no timer.

#include <condition_variable>
#include <mutex>

namespace qmk::retriever {

class DatabaseLock {
public:
    // The console's: waits for the batches under way, then holds every new one off.
    void lock()
    {
        std::unique_lock guard(m_mutex);
        ++m_consolesWaiting;
        m_changed.wait(guard, [&] { return !m_console && m_writers == 0; });
        --m_consolesWaiting;
        m_console = true;
    }
    void unlock()
    {
        {
            std::lock_guard guard(m_mutex);
            m_console = false;
        }
        m_changed.notify_all();
    }
    // A writer's, for one batch.
    void lock_shared()
    {
        std::unique_lock guard(m_mutex);
        m_changed.wait(guard, [&] { return !m_console && m_consolesWaiting == 0; });
        ++m_writers;
    }
    void unlock_shared()
    {
        {
            std::lock_guard guard(m_mutex);
            --m_writers;
        }
        m_changed.notify_all();
    }

    // Whether a console holds it now (for the metrics).
    bool consoleHolds()
    {
        std::lock_guard guard(m_mutex);
        return m_console;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_console = false;
    int m_consolesWaiting = 0;
    int m_writers = 0;
};

} // namespace qmk::retriever
