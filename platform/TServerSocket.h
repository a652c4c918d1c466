#pragma once
// A listening TCP socket that serves every accepted connection on a thread of its own, at most
// a set number at once: further connections wait in the listen queue until a session ends.

#include "platform/TcpSocket.h"

#include <QString>
#include <algorithm>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace qmk {

// One accepted connection's session; ClientExecute runs once on the connection's own thread.
class TServerClientThread {
public:
    TServerClientThread(TcpSocket& socket, const std::atomic<bool>& terminated)
        : ClientSocket(socket), Terminated(terminated)
    {}
    virtual ~TServerClientThread() = default;
    virtual void ClientExecute() = 0;

protected:
    TcpSocket& ClientSocket;
    const std::atomic<bool>& Terminated; // set when the listener closes
};

class TServerSocket {
public:
    using GetThread = std::function<std::unique_ptr<TServerClientThread>(
        TcpSocket& socket, const std::atomic<bool>& terminated)>;

    // Whether an accepted connection is served; one that is not is closed before anything is read.
    using Admit = std::function<bool(const TcpSocket& socket)>;

    explicit TServerSocket(GetThread getThread, int maxSessions = 64);
    ~TServerSocket();
    TServerSocket(const TServerSocket&) = delete;
    TServerSocket& operator=(const TServerSocket&) = delete;

    // Listens on address ("" = every local address) and port; throws std::runtime_error with the
    // reason when the port cannot be opened.
    void Open(const QString& address, quint16 port);
    // Serves the connections of a listening socket made elsewhere (a Unix socket).
    void Open(TcpSocket listener);
    // Set before Open; every connection is served when none is set.
    void setAdmit(Admit admit) { m_admit = std::move(admit); }
    // Stops accepting, closes every open connection, and waits for their sessions to end.
    void Close();
    // The two halves of Close, so that several listeners can shut down before any waits.
    void Shutdown();
    void Join();
    quint16 Port() const { return m_listener.localPort(); }
    // How many sessions one source address may have at once (0: no limit); set before Open.
    void setPerAddressLimit(int sessions) { m_perAddress = size_t(std::max(0, sessions)); }

private:
    struct Client {
        TcpSocket socket;
        QString address;
        std::thread thread;
        bool done = false; // under m_mutex; the socket is closed by then
    };
    void acceptLoop();
    // Starts the session of an accepted connection; false when no thread could be made.
    bool startSession(std::unique_ptr<Client>& client);
    // Whether a connection from address gets a session: not when that address has as many
    // running as it may. One that does not waits, accepted, for one of them to end.
    bool admits(const QString& address);
    // The longest-held connection whose address may have a session now, if any.
    std::unique_ptr<Client> takeAdmittedHeld();
    // Joins the sessions that have ended; the number still running.
    size_t reapFinished();
    void wake();
    // Waits up to ms for a wake-up (a session's end or a stop), and takes it.
    void pause(int ms);

    GetThread m_getThread;
    Admit m_admit;
    const size_t m_maxSessions;
    size_t m_perAddress = 0;
    TcpSocket m_listener;
    int m_wake[2] = {-1, -1};
    std::thread m_acceptThread;
    std::atomic<bool> m_terminated{false};
    std::mutex m_mutex;
    std::list<std::unique_ptr<Client>> m_clients;
    // Accepted connections from addresses at their limit, oldest first (the accepting thread's).
    std::list<std::unique_ptr<Client>> m_held;
};

} // namespace qmk
