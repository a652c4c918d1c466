#pragma once
// The console's side of the console lock: while it is held the collection server writes nothing
// to the database. Each acquisition is a new connection to the server's console socket (only
// root and the members of the server's group may use it), or to its console port on the loopback
// where the server has no socket; the release ends it.

#include "platform/TcpSocket.h"

#include <QString>

namespace qmk {

// The texts of the exchange, shared with the server's console session.
namespace consolelock {
inline constexpr char kRequest[] = "DBREAD\n"; // only its first six bytes are compared
inline constexpr char kGranted[] = "OK\n";
inline constexpr char kRelease[] = "END\n";
inline constexpr char kRefused[] = "NG"; // a reply starting so, in any letter case, refuses
// How long a client waits for the connection (5 s) and for the answer to its request: the
// longest a console may hold the lock without a word, and some (70 s; QMK_LOCK_ANSWER_TIMEOUT_MS
// for tests). A server that does not answer in time counts as a refusal (ETIMEDOUT).
inline constexpr int kConnectTimeoutMs = 5000;
int answerTimeoutMs();
} // namespace consolelock

class ConsoleLockClient {
public:
    enum class Result { Granted, Refused, ConnectFailed, SocketFailed, AddressFailed };

    // socketPath: the server's console socket (Locations::consoleSocket() when empty).
    explicit ConsoleLockClient(quint16 port, const QString& socketPath = {});
    // Releases when held.
    ~ConsoleLockClient();
    ConsoleLockClient(const ConsoleLockClient&) = delete;
    ConsoleLockClient& operator=(const ConsoleLockClient&) = delete;

    // Connects, asks and waits for the answer, at most consolelock::answerTimeoutMs(). Granted
    // unless the reply is empty, late or failed or starts with "NG"; a held lock is released
    // first.
    Result acquire();
    // Sends the release and closes the connection; nothing when not held.
    void release();
    bool held() const;
    // Whether a held lock is still granted: the server has neither ended the session (it does so
    // before it lets go of the lock, after its wait for a silent console) nor said anything.
    bool stillGranted() const;

    // errno of the last failure (0 for a refusal the server answered).
    int errorNumber() const;
    // The system's text for errorNumber().
    QString errorText() const;

private:
    Result fail(Result result, int error);
    // Connects to the socket when there is one, else to the port.
    Result connectToServer();

    quint16 m_port;
    QString m_socketPath;
    TcpSocket m_socket;
    int m_errno = 0;
};

// What a command-line tool says when client's lock on port was not granted (result): the server
// refused it, or no server answers.
QString lockFailureText(const ConsoleLockClient& client, ConsoleLockClient::Result result,
                        quint16 port);

// Holds the console lock for a scope: asks in the constructor, releases on every way out.
class ConsoleLock {
public:
    explicit ConsoleLock(ConsoleLockClient& client);
    ~ConsoleLock();
    ConsoleLock(const ConsoleLock&) = delete;
    ConsoleLock& operator=(const ConsoleLock&) = delete;

    bool granted() const { return m_result == ConsoleLockClient::Result::Granted; }
    ConsoleLockClient::Result result() const { return m_result; }

private:
    ConsoleLockClient& m_client;
    ConsoleLockClient::Result m_result;
};

} // namespace qmk
