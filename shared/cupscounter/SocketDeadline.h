#pragma once
// Cuts the sockets it watches off at a deadline: shuts them down, so that a read or write that
// blocks on them returns at once, from a thread of its own that sleeps until then. The client
// library's own timeout would do the same, but it then waits for every piece of an answer
// through poll(), which about doubles the time cupsd's longer answers take to arrive.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace qmk::cupscounter {

class SocketDeadline {
public:
    explicit SocketDeadline(std::chrono::steady_clock::time_point at);
    // Stops the thread; the sockets are left as they are.
    ~SocketDeadline();
    SocketDeadline(const SocketDeadline&) = delete;
    SocketDeadline& operator=(const SocketDeadline&) = delete;

    // Watches fd from now on (shut down at once when the deadline has passed).
    void watch(int fd);
    // Before fd is closed: its number may be another file's next.
    void forget(int fd);

private:
    void run();

    const std::chrono::steady_clock::time_point m_at;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::set<int> m_fds;
    bool m_stopping = false;
    bool m_passed = false;
    std::thread m_thread;
};

} // namespace qmk::cupscounter
