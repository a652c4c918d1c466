#pragma once
// Keeps the service's connections from being used up: every client address (addressKey) may
// hold kPerAddress connections at most; the last `reserved` of the service's connections go only
// to addresses that hold fewer than `few`, so that clients with many open connections cannot
// keep out the others; and a request must arrive whole (request line, headers and body) within
// requestSeconds of its connection's opening or of the end of its previous response, however
// slowly it trickles in. A trusted proxy speaks for many clients: only the total bounds it.
// Connections late with their request are shut down from a thread of the guard's; the HTTP
// layer then sees them end and closes them.

#include "web/core/ClientAddress.h"

#include <QHash>
#include <QHostAddress>
#include <QSet>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qmk::web {

struct ConnectionLimits {
    int connections = 512;
    int perAddress = 16;
    int reserved = 64;
    int few = 2;
    int requestSeconds = 10;
};

class ConnectionGuard {
public:
    ConnectionGuard(ConnectionLimits limits, TrustedProxies proxies);
    ~ConnectionGuard();
    ConnectionGuard(const ConnectionGuard&) = delete;
    ConnectionGuard& operator=(const ConnectionGuard&) = delete;

    // Whether a new connection from the address may be taken.
    bool admit(const QHostAddress& address);
    // A connection taken (its socket): the handle the other calls take.
    void* opened(int fd, const QHostAddress& address);
    // Its socket is about to be closed.
    void closed(void* connection);
    // The request has arrived whole: no deadline while it is answered.
    void arrived(void* connection);
    // The response has been sent: the next request's deadline runs from now.
    void answered(void* connection);

    int open() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Connection {
        int fd = -1;
        QString key;
        bool limited = true; // not a trusted proxy's
        bool waiting = true; // for a request to arrive whole
        Clock::time_point since;
    };

    void watch();

    const ConnectionLimits m_limits;
    const TrustedProxies m_proxies;
    mutable std::mutex m_mutex;
    std::condition_variable m_stop;
    bool m_stopping = false;
    QHash<QString, int> m_perAddress;
    QSet<Connection*> m_connections;
    std::thread m_watch;
};

} // namespace qmk::web
