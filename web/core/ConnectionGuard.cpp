#include "web/core/ConnectionGuard.h"

#include <sys/socket.h>

namespace qmk::web {

ConnectionGuard::ConnectionGuard(ConnectionLimits limits, TrustedProxies proxies)
    : m_limits(limits), m_proxies(std::move(proxies)), m_watch([this] { watch(); })
{}

ConnectionGuard::~ConnectionGuard()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stop.notify_all();
    m_watch.join();
    qDeleteAll(m_connections);
}

bool ConnectionGuard::admit(const QHostAddress& address)
{
    std::lock_guard lock(m_mutex);
    const int total = int(m_connections.size());
    if (total >= m_limits.connections) {
        return false;
    }
    if (m_proxies.contains(address)) {
        return true;
    }
    const int held = m_perAddress.value(addressKey(address));
    return held < m_limits.perAddress &&
           (total < m_limits.connections - m_limits.reserved || held < m_limits.few);
}

void* ConnectionGuard::opened(int fd, const QHostAddress& address)
{
    auto* c =
        new Connection{fd, addressKey(address), !m_proxies.contains(address), true, Clock::now()};
    std::lock_guard lock(m_mutex);
    m_connections.insert(c);
    if (c->limited) {
        ++m_perAddress[c->key];
    }
    return c;
}

void ConnectionGuard::closed(void* connection)
{
    auto* c = static_cast<Connection*>(connection);
    if (!c) {
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_connections.remove(c);
        if (c->limited && --m_perAddress[c->key] <= 0) {
            m_perAddress.remove(c->key);
        }
    }
    delete c;
}

void ConnectionGuard::arrived(void* connection)
{
    if (auto* c = static_cast<Connection*>(connection)) {
        std::lock_guard lock(m_mutex);
        c->waiting = false;
    }
}

void ConnectionGuard::answered(void* connection)
{
    if (auto* c = static_cast<Connection*>(connection)) {
        std::lock_guard lock(m_mutex);
        c->waiting = true;
        c->since = Clock::now();
    }
}

int ConnectionGuard::open() const
{
    std::lock_guard lock(m_mutex);
    return int(m_connections.size());
}

void ConnectionGuard::watch()
{
    const auto deadline = std::chrono::seconds(m_limits.requestSeconds);
    std::unique_lock lock(m_mutex);
    while (!m_stop.wait_for(lock, std::chrono::milliseconds(250), [this] { return m_stopping; })) {
        const Clock::time_point now = Clock::now();
        for (Connection* c : std::as_const(m_connections)) {
            if (c->waiting && now - c->since >= deadline) {
                // The socket stays open until the HTTP layer closes it (after closed(), under
                // this lock), so the descriptor is still this connection's.
                ::shutdown(c->fd, SHUT_RDWR);
                c->waiting = false;
            }
        }
    }
}

} // namespace qmk::web
