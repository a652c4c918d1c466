#include "shared/cupscounter/SocketDeadline.h"

#include <sys/socket.h>

namespace qmk::cupscounter {

SocketDeadline::SocketDeadline(std::chrono::steady_clock::time_point at)
    : m_at(at), m_thread(&SocketDeadline::run, this)
{}

SocketDeadline::~SocketDeadline()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void SocketDeadline::watch(int fd)
{
    const std::lock_guard lock(m_mutex);
    if (m_passed) {
        ::shutdown(fd, SHUT_RDWR);
    }
    m_fds.insert(fd);
}

void SocketDeadline::forget(int fd)
{
    const std::lock_guard lock(m_mutex);
    m_fds.erase(fd);
}

void SocketDeadline::run()
{
    std::unique_lock lock(m_mutex);
    if (m_wake.wait_until(lock, m_at, [this] { return m_stopping; })) {
        return;
    }
    m_passed = true;
    for (const int fd : m_fds) {
        ::shutdown(fd, SHUT_RDWR);
    }
}

} // namespace qmk::cupscounter
