#include "shared/ConsoleLockClient.h"

#include "platform/LocalSocket.h"
#include "platform/Locations.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace qmk {

int consolelock::answerTimeoutMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("QMK_LOCK_ANSWER_TIMEOUT_MS", &ok);
    return ok && ms > 0 ? ms : 70000;
}

ConsoleLockClient::ConsoleLockClient(quint16 port, const QString& socketPath)
    : m_port(port), m_socketPath(socketPath.isEmpty() ? Locations::consoleSocket() : socketPath)
{}

ConsoleLockClient::~ConsoleLockClient()
{
    release();
}

ConsoleLockClient::Result ConsoleLockClient::fail(Result result, int error)
{
    m_socket.close();
    m_errno = error;
    return result;
}

ConsoleLockClient::Result ConsoleLockClient::connectToServer()
{
    if (localsocket::exists(m_socketPath)) {
        m_socket = localsocket::connect(m_socketPath);
        if (m_socket.isOpen()) {
            return Result::Granted;
        }
        // The socket's file lets only the server's administrators in.
        return fail(errno == EACCES || errno == EPERM ? Result::Refused : Result::ConnectFailed,
                    errno);
    }
    TcpSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.isOpen()) {
        return fail(Result::SocketFailed, errno);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    if (inet_pton(AF_INET, "127.0.0.1", &address.sin_addr) != 1) {
        return fail(Result::AddressFailed, errno);
    }
    // On a socket with a send timeout the connect gives up after it too (a full listen queue).
    socket.setSendTimeout(consolelock::kConnectTimeoutMs);
    int rc;
    do {
        rc = ::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        return fail(Result::ConnectFailed, errno == EINPROGRESS ? ETIMEDOUT : errno);
    }
    m_socket = std::move(socket);
    return Result::Granted;
}

ConsoleLockClient::Result ConsoleLockClient::acquire()
{
    release();
    if (const Result connected = connectToServer(); connected != Result::Granted) {
        return connected;
    }
    // The send's result is not looked at: a failed send shows as a failed receive.
    m_socket.sendAll(QByteArray(consolelock::kRequest));
    if (m_socket.waitReadable(consolelock::answerTimeoutMs()) != TcpSocket::Wait::Ready) {
        return fail(Result::Refused, ETIMEDOUT);
    }
    char reply[1025];
    const qsizetype n = m_socket.receive(reply, sizeof reply);
    if (n < 0) {
        return fail(Result::Refused, errno);
    }
    if (n == 0 || (n >= 2 && qstrnicmp(reply, consolelock::kRefused, 2) == 0)) {
        return fail(Result::Refused, 0);
    }
    m_errno = 0;
    return Result::Granted;
}

void ConsoleLockClient::release()
{
    if (!m_socket.isOpen()) {
        return;
    }
    // A failed send is ignored: the server gives the lock back on its own after its wait.
    m_socket.sendAll(QByteArray(consolelock::kRelease));
    m_socket.close();
}

bool ConsoleLockClient::held() const
{
    return m_socket.isOpen();
}

bool ConsoleLockClient::stillGranted() const
{
    return m_socket.isOpen() && m_socket.waitReadable(0) == TcpSocket::Wait::Timeout;
}

int ConsoleLockClient::errorNumber() const
{
    return m_errno;
}

QString ConsoleLockClient::errorText() const
{
    return QString::fromLocal8Bit(std::strerror(m_errno));
}

QString lockFailureText(const ConsoleLockClient& client, ConsoleLockClient::Result result,
                        quint16 port)
{
    if (result == ConsoleLockClient::Result::Refused) {
        return QStringLiteral("the collection server refused the console lock (port %1%2); try"
                              " again")
            .arg(port)
            .arg(client.errorNumber() != 0 ? QStringLiteral(": ") + client.errorText() : QString());
    }
    return QStringLiteral("the console lock cannot be taken: no collection server answers on port"
                          " %1 (%2)")
        .arg(port)
        .arg(client.errorText());
}

ConsoleLock::ConsoleLock(ConsoleLockClient& client) : m_client(client), m_result(client.acquire())
{}

ConsoleLock::~ConsoleLock()
{
    m_client.release();
}

} // namespace qmk
