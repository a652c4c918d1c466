#pragma once
// The database lock "nwtDatabase": held by an agent session for its whole connection and by a
// console session from "DBREAD" to its next message. Waiting is on the mutex itself, so a hand-over
// costs no timer. Owned and released by the thread that took it.

#include <chrono>
#include <mutex>

namespace qmk::retriever {

class DatabaseLock {
public:
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    bool try_lock() { return m_mutex.try_lock(); }
    template <class Rep, class Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period>& wait)
    {
        return m_mutex.try_lock_for(wait);
    }

private:
    std::timed_mutex m_mutex;
};

} // namespace qmk::retriever
