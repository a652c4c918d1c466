#include "retriever/TServerSocket.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace qmk {

TServerSocket::TServerSocket(GetThread getThread) : m_getThread(std::move(getThread)) {}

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
    if (pipe2(m_wake, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make a pipe");
    }
    m_listener = std::move(*listener);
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
        const char c = 0;
        (void)!write(m_wake[1], &c, 1);
        m_acceptThread.join();
        m_listener.close();
        ::close(m_wake[0]);
        ::close(m_wake[1]);
        m_wake[0] = m_wake[1] = -1;
    }
    // Closing the listener closes every connection it accepted; their sessions then end.
    std::lock_guard guard(m_mutex);
    for (auto& c : m_clients) {
        c->socket.shutdown();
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
}

void TServerSocket::acceptLoop()
{
    pollfd fds[2] = {{m_listener.fd(), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    while (!m_terminated) {
        if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0) {
            continue;
        }
        TcpSocket socket = m_listener.accept();
        if (!socket.isOpen()) {
            if (errno == EMFILE || errno == ENFILE) {
                // Out of descriptors: give the sessions a moment to end rather than spin.
                ::poll(&fds[1], 1, 100);
            }
            continue;
        }
        reapFinished();
        auto client = std::make_unique<Client>();
        client->socket = std::move(socket);
        Client* c = client.get();
        std::lock_guard guard(m_mutex);
        c->thread = std::thread([this, c] {
            if (auto session = m_getThread(c->socket, m_terminated)) {
                session->ClientExecute();
            }
            // Shut down, not closed: the descriptor stays until the thread is joined, so that
            // Close() never touches a descriptor number that was given to someone else.
            c->socket.shutdown();
            c->done = true;
        });
        m_clients.push_back(std::move(client));
    }
}

void TServerSocket::reapFinished()
{
    std::list<std::unique_ptr<Client>> finished;
    {
        std::lock_guard guard(m_mutex);
        for (auto it = m_clients.begin(); it != m_clients.end();) {
            auto next = std::next(it);
            if ((*it)->done) {
                finished.splice(finished.end(), m_clients, it);
            }
            it = next;
        }
    }
    for (auto& c : finished) {
        c->thread.join();
    }
}

} // namespace qmk
