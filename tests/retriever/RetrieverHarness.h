#pragma once
// A real qmkRetriever process on a temporary store, database and free ports, and agent and
// console clients that talk to it over TCP.

#include "TestSupport.h"
#include "platform/TcpSocket.h"

#include <QProcess>
#include <functional>
#include <sys/resource.h>
#include <vector>

namespace qmk::test {

// One print record as an agent sends it, without its frame; names are given in Unicode.
QByteArray agentRecord(const QByteArray& stamp, int pages, int sides, int sheets,
                       const QString& printer, const QString& user, const QString& computer);
// bytes between STX and ETX.
QByteArray frame(const QByteArray& bytes);
// One framed print record.
QByteArray agentFrame(const QByteArray& stamp, int pages, int sides, int sheets,
                      const QString& printer, const QString& user, const QString& computer);
// A frame with a time stamp made from a number, for many distinct records.
QByteArray numberedFrame(int n, const QString& user = QStringLiteral("user"),
                         const QString& printer = QStringLiteral("printer"));

TcpSocket connectTo(quint16 port);
// Delivers frames to the server at port as an agent does: sent again, whole, until they are
// acknowledged. False when that takes longer than deadlineMs.
bool deliverUntilAcknowledged(quint16 port, const QList<QByteArray>& frames, int deadlineMs);
// Batches of numbered records from first on; user names differ in letter case from record to
// record (13 users), so that one user comes in under several spellings at once; 5 printers.
QList<QList<QByteArray>> recordBatches(int first, int count, int size);
// Reads up to want bytes, waiting at most timeoutMs; what came before the peer closed or the
// time ran out.
QByteArray readReply(const TcpSocket& s, int want, int timeoutMs);

class RetrieverProcess {
public:
    // A server of its own on a fresh print database of engine.
    explicit RetrieverProcess(const TempEnv& env, Engine engine = Engine::SQLite);
    // A server on the print database of another (a second site on one PostgreSQL database).
    RetrieverProcess(const TempEnv& env, const QString& database);
    ~RetrieverProcess();

    const QString& databasePath() const { return m_database; }
    quint16 agentPort() const { return m_agentPort; }
    quint16 consolePort() const { return m_consolePort; }
    QProcess& process() { return m_process; }
    // For the next starts: this program in place of the build's qmkRetriever (an older build).
    void setProgram(const QString& path) { m_program = path; }
    // Writes a new agent port setting, used from the next start on.
    void setAgentPort(quint16 port);

    // For the next starts: a resource limit of the server's process (soft and hard), set in
    // the child before the program runs.
    void setLimit(int resource, rlim_t value);
    // For the next starts: when the test runs as root, the server runs as nobody, or as uid (the
    // test's folder is handed over to it), so that file permissions and process limits bind it.
    // False when the test does not run as root (it is bound already).
    bool runUnprivileged(uid_t uid = 65534);
    // For the next starts: the server is started by systemd-socket-activate, which listens on
    // the agent port and hands the socket over as systemd's socket activation does.
    void activateBySocket() { m_activated = true; }
    // For the next starts: the server's stderr goes to a file, read by errors().
    void captureErrors();
    QString errors() const;
    QString errorFile() const { return m_folder + QStringLiteral("/retriever.err"); }

    // Starts the server and waits until it accepts connections; sessionTimeoutMs replaces the
    // 60-second waits. A server that ended because another test took one of the ports picked
    // for it meanwhile is started again on new ones.
    bool start(int sessionTimeoutMs = 0);
    // SIGTERM, then the exit code (-1 when it did not end in time or crashed).
    int stop(int timeoutMs = 20000);

    // Sends bytes on one agent connection and closes it.
    void sendAgent(const QByteArray& bytes) const;

    // The number of print data rows stored.
    qint64 rows() const;
    // A single integer from a query on the database (a connection of the test's own).
    qint64 scalar(const QString& sql) const;
    // The rows of a query as text: a line per row, its values joined by '|'.
    QString text(const QString& sql) const;
    bool waitForRows(qint64 rows, int timeoutMs = 20000) const;
    // Takes and gives back the console lock: the agent sessions before it have ended.
    bool waitUntilIdle() const;
    // Runs a write with a busy timeout of timeoutMs; false when it could not get in.
    bool tryWrite(const QString& sql, int timeoutMs) const;

private:
    bool startOnce(int sessionTimeoutMs);
    // Picks free ports for the server and writes them into the settings.
    void pickPorts();

    QString m_folder;
    QString m_database;
    QString m_program; // empty: the build's qmkRetriever
    std::vector<std::pair<int, rlim_t>> m_limits;
    bool m_unprivileged = false;
    bool m_activated = false;
    uid_t m_uid = 65534;
    quint16 m_agentPort = 0;
    quint16 m_consolePort = 0;
    bool m_portsPicked = true; // false once a test set the agent port
    QProcess m_process;
    // The environment's private places, given to the server whichever environment is current.
    QProcessEnvironment m_places;
};

} // namespace qmk::test
