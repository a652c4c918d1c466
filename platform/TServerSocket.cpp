#include "platform/TServerSocket.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace qmk {

namespace {
constexpr int kBackOffMs = 100; // out of descriptors or threads: let sessions end meanwhile
// Connections that may wait for their address's turn, per session that may run: a waiting one
// costs a descriptor, a session up to four.
constexpr size_t kHeldPerSession = 4;
} // namespace

TServerSocket::TServerSocket(GetThread getThread, int maxSessions)
    : m_getThread(std::move(getThread)), m_maxSessions(size_t(std::max(1, maxSessions)))
{}

TServerSocket::~TServerSocket()
{
    Close();
}

void TServerSocket::Open(const QString& address, quint16 port)
{
    Close();
    QString error;
    auto listener = TcpSocket::listen(address, port, &error);
    if (!listener) {
        throw std::runtime_error(
            QStringLiteral("cannot listen on port %1: %2").arg(port).arg(error).toStdString());
    }
    Open(std::move(*listener));
}

void TServerSocket::Open(TcpSocket listener)
{
    Close();
    // Non-blocking: a session that ends writes a wake-up without ever waiting.
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("cannot make a pipe");
    }
    m_listener = std::move(listener);
    m_terminated = false;
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

void TServerSocket::Close()
{
    Shutdown();
    Join();
}

void TServerSocket::Shutdown()
{
    if (m_acceptThread.joinable()) {
        m_terminated = true;
        wake();
        m_acceptThread.join();
        m_listener.close();
    }
    // Every session wakes and reads the end of its stream; each then closes its connection
    // itself, with a reset where records it received are left unstored.
    std::lock_guard guard(m_mutex);
    for (auto& c : m_clients) {
        if (!c->done) {
            c->socket.stopReading();
        }
    }
}

void TServerSocket::Join()
{
    std::list<std::unique_ptr<Client>> clients;
    {
        std::lock_guard guard(m_mutex);
        clients.swap(m_clients);
    }
    for (auto& c : clients) {
        c->thread.join();
    }
    if (m_wake[0] >= 0) {
        ::close(m_wake[0]);
        ::close(m_wake[1]);
        m_wake[0] = m_wake[1] = -1;
    }
}

void TServerSocket::wake()
{
    const char c = 0;
    (void)!write(m_wake[1], &c, 1); // a full pipe already holds a wake-up
}

void TServerSocket::pause(int ms)
{
    pollfd fd{m_wake[0], POLLIN, 0};
    if (::poll(&fd, 1, ms) > 0) {
        char buffer[256];
        while (read(m_wake[0], buffer, sizeof buffer) > 0) {
        }
    }
}

void TServerSocket::acceptLoop()
{
    std::unique_ptr<Client> waiting; // accepted, but no thread could be made for it yet
    bool threadsShort = false;       // reported once until threads can be made again
    while (!m_terminated) {
        const size_t running = reapFinished();
        if (!waiting) {
            waiting = takeAdmittedHeld();
        }
        if (waiting) {
            // No thread could be made for it: the connection stays accepted and waits for one
            // (its agent may already have sent its records), and nothing else is accepted.
            if (!startSession(waiting)) {
                pause(kBackOffMs);
            }
            continue;
        }
        // At the cap the listener is left alone: connections wait in its queue.
        const bool room = running < m_maxSessions;
        pollfd fds[2] = {{room ? m_listener.fd() : -1, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            continue;
        }
        if (fds[1].revents != 0) {
            pause(0);
            continue;
        }
        if (fds[0].revents == 0) {
            continue;
        }
        TcpSocket socket = m_listener.accept();
        if (!socket.isOpen()) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                pause(kBackOffMs);
            }
            continue;
        }
        if (m_admit && !m_admit(socket)) {
            continue;
        }
        auto client = std::make_unique<Client>();
        client->address = socket.peerAddress();
        client->socket = std::move(socket);
        if (!admits(client->address)) {
            // Its address has all the sessions it may have: the connection waits, unserved,
            // until one of them ends; when too many wait already, it is reset.
            if (m_held.size() < kHeldPerSession * m_maxSessions) {
                m_held.push_back(std::move(client));
            } else {
                client->socket.resetOnClose();
            }
            continue;
        }
        waiting = std::move(client);
        if (startSession(waiting)) {
            threadsShort = false;
        } else {
            if (!threadsShort) {
                std::fprintf(stderr,
                             "qmkRetriever: cannot start a session thread (%s); connections wait"
                             " until one can be started\n",
                             std::strerror(errno));
                threadsShort = true;
            }
            pause(kBackOffMs);
        }
    }
    // A connection still waiting for its thread or its turn is closed with the others.
    m_held.clear();
}

bool TServerSocket::startSession(std::unique_ptr<Client>& client)
{
    Client* c = client.get();
    std::lock_guard guard(m_mutex);
    try {
        c->thread = std::thread([this, c] {
            if (auto session = m_getThread(c->socket, m_terminated)) {
                session->ClientExecute();
            }
            {
                // Closed under the lock, so that Shutdown() never touches a descriptor number
                // that was given to someone else.
                std::lock_guard closing(m_mutex);
                c->socket.close();
                c->done = true;
            }
            wake();
        });
    } catch (const std::system_error& e) {
        errno = e.code().value();
        return false;
    }
    m_clients.push_back(std::move(client));
    return true;
}

bool TServerSocket::admits(const QString& address)
{
    if (m_perAddress == 0) {
        return true;
    }
    std::lock_guard guard(m_mutex);
    const auto same = std::count_if(m_clients.begin(), m_clients.end(), [&](const auto& c) {
        return !c->done && c->address == address;
    });
    return size_t(same) < m_perAddress;
}

std::unique_ptr<TServerSocket::Client> TServerSocket::takeAdmittedHeld()
{
    for (auto it = m_held.begin(); it != m_held.end(); ++it) {
        if (admits((*it)->address)) {
            std::unique_ptr<Client> client = std::move(*it);
            m_held.erase(it);
            return client;
        }
    }
    return nullptr;
}

size_t TServerSocket::reapFinished()
{
    std::list<std::unique_ptr<Client>> finished;
    size_t running = 0;
    {
        std::lock_guard guard(m_mutex);
        for (auto it = m_clients.begin(); it != m_clients.end();) {
            auto next = std::next(it);
            if ((*it)->done) {
                finished.splice(finished.end(), m_clients, it);
            } else {
                ++running;
            }
            it = next;
        }
    }
    for (auto& c : finished) {
        c->thread.join();
    }
    return running;
}

} // namespace qmk
