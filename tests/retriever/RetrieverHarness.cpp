#include "RetrieverHarness.h"

#include "platform/Cp932.h"
#include "platform/LocalSocket.h"
#include "platform/Locations.h"
#include "shared/ConsoleLockClient.h"
#include "shared/RecordDelivery.h"
#include "shared/TdmRegistryCtl.h"
#include "shared/db/PrintDatabase.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <atomic>
#include <sqlite3.h>
#include <unistd.h>

namespace qmk::test {

// The record is 158 bytes: 18 for the stamp, three numbers of 4, then 64, 32 and 32 for the names.
// Names are encoded before padding, so widths count CP932 bytes, not characters. Padding never
// cuts: an overlong value shifts all fields after it.
QByteArray agentRecord(const QByteArray& stamp, int pages, int sides, int sheets,
                       const QString& printer, const QString& user, const QString& computer)
{
    QByteArray r = stamp.rightJustified(18, ' ');
    for (int n : {pages, sides, sheets}) {
        r += QByteArray::number(n).rightJustified(4, ' ');
    }
    r += cp932::encode(printer).leftJustified(64, ' ');
    r += cp932::encode(user).leftJustified(32, ' ');
    r += cp932::encode(computer).leftJustified(32, ' ');
    return r;
}

QByteArray frame(const QByteArray& bytes)
{
    return '\x02' + bytes + '\x03';
}

QByteArray agentFrame(const QByteArray& stamp, int pages, int sides, int sheets,
                      const QString& printer, const QString& user, const QString& computer)
{
    return frame(agentRecord(stamp, pages, sides, sheets, printer, user, computer));
}

// Each step of n adds 7 ms, so different n give different stamps. For n = 150 that is 1050 ms,
// giving "20260101000001" plus "0050", 18 characters in all, with 1 page and 1 side.
QByteArray numberedFrame(int n, const QString& user, const QString& printer)
{
    const QDateTime t = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(qint64(n) * 7);
    const QByteArray stamp = t.toString("yyyyMMddHHmmss").toLatin1() +
                             QByteArray::number(t.time().msec()).rightJustified(4, '0');
    return agentFrame(stamp, 1 + n % 5, 1 + n % 5, 1, printer, user, QStringLiteral("PC"));
}

bool deliverUntilAcknowledged(quint16 port, const QList<QByteArray>& frames, int deadlineMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < deadlineMs) {
        TcpSocket s = connectTo(port);
        if (s.isOpen() && deliverFrames(s, frames, 30000, nullptr)) {
            return true;
        }
        QThread::msleep(100);
    }
    return false;
}

QList<QList<QByteArray>> recordBatches(int first, int count, int size)
{
    QList<QList<QByteArray>> out;
    for (int b = 0; b < count; ++b) {
        QList<QByteArray> frames;
        for (int i = 0; i < size; ++i) {
            const int n = first + b * size + i;
            const QString user =
                (n % 2 ? QStringLiteral("user%1") : QStringLiteral("USER%1")).arg(n % 13);
            frames << numberedFrame(n, user, QStringLiteral("printer%1").arg(n % 5));
        }
        out << frames;
    }
    return out;
}

// A failed connection gives a default socket instead of an error, so callers test isOpen().
TcpSocket connectTo(quint16 port)
{
    QString error;
    auto s = TcpSocket::connect(QStringLiteral("127.0.0.1"), port, &error);
    return s ? std::move(*s) : TcpSocket();
}

QByteArray readReply(const TcpSocket& s, int want, int timeoutMs)
{
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    while (got.size() < want) {
        // Only the time left is waited for, so a peer sending single bytes cannot stretch the
        // total past timeoutMs.
        const int left = timeoutMs - int(timer.elapsed());
        if (left <= 0 || s.waitReadable(left) != TcpSocket::Wait::Ready) {
            break;
        }
        char buf[256];
        const qsizetype n = s.receive(buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        got.append(buf, n);
    }
    return got;
}

namespace {}

RetrieverProcess::RetrieverProcess(const TempEnv& env, Engine engine)
    : RetrieverProcess(env, env.freshDatabase(engine))
{}

RetrieverProcess::RetrieverProcess(const TempEnv& env, const QString& database)
    : m_folder(env.path()), m_database(database)
{
    for (const char* name : TempEnv::placeVariables()) {
        m_places.insert(QLatin1String(name), qEnvironmentVariable(name));
    }
    const TdmRegistryCtl reg;
    reg.write(settings::DatabasePath, m_database);
    pickPorts();
    // The tests talk to the console lock on its loopback port as well as on its socket.
    reg.write(settings::ConsoleTcp, 1);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

void RetrieverProcess::pickPorts()
{
    m_agentPort = freePort();
    m_consolePort = freePort();
    const TdmRegistryCtl reg;
    reg.write(settings::PortNumber, m_agentPort);
    reg.write(settings::PortNumberConsole, m_consolePort);
}

void RetrieverProcess::setAgentPort(quint16 port)
{
    TdmRegistryCtl().write(settings::PortNumber, port);
    m_agentPort = port;
    m_portsPicked = false;
}

RetrieverProcess::~RetrieverProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

void RetrieverProcess::setLimit(int resource, rlim_t value)
{
    m_limits.emplace_back(resource, value);
}

bool RetrieverProcess::runUnprivileged(uid_t uid)
{
    if (geteuid() != 0) {
        return false;
    }
    m_unprivileged = true;
    m_uid = uid;
    QDirIterator it(m_folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    (void)!lchown(m_folder.toUtf8().constData(), uid, uid);
    while (it.hasNext()) {
        (void)!lchown(it.next().toUtf8().constData(), uid, uid);
    }
    return true;
}

void RetrieverProcess::captureErrors()
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setStandardErrorFile(errorFile(), QIODevice::Append);
}

QString RetrieverProcess::errors() const
{
    QFile f(errorFile());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool RetrieverProcess::start(int sessionTimeoutMs)
{
    // A port picked free can be taken by another test before the server listens on it; by the
    // time the server has ended the other may have let it go again, so a server that ended at
    // its start on ports the harness picked starts again on new ones (at most three times).
    for (int attempt = 1;; ++attempt) {
        if (startOnce(sessionTimeoutMs)) {
            return true;
        }
        if (attempt == 3 || !m_portsPicked || m_process.state() != QProcess::NotRunning) {
            return false;
        }
        pickPorts();
    }
}

bool RetrieverProcess::startOnce(int sessionTimeoutMs)
{
    // Runs in the child between fork and exec: only plain system calls.
    m_process.setChildProcessModifier([limits = m_limits, drop = m_unprivileged, uid = m_uid] {
        if (drop && (setgid(uid) != 0 || setuid(uid) != 0)) {
            _exit(125);
        }
        for (const auto& [resource, value] : limits) {
            const rlimit limit{value, value};
            if (setrlimit(resource, &limit) != 0) {
                _exit(126);
            }
        }
    });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(m_places);
    if (sessionTimeoutMs > 0) {
        env.insert("QMK_SESSION_TIMEOUT_MS", QString::number(sessionTimeoutMs));
    }
    m_process.setProcessEnvironment(env);
    const QString program = m_program.isEmpty() ? programPath("qmkRetriever") : m_program;
    if (m_activated) {
        // It passes on only the variables named; it starts the program at the first connection.
        QStringList arguments{"-l", QStringLiteral("127.0.0.1:%1").arg(m_agentPort),
                              "--fdname=agent"};
        for (const QString& name : env.keys()) {
            arguments << "-E" << name;
        }
        m_process.start("systemd-socket-activate", arguments << program);
    } else {
        m_process.start(program, {});
    }
    if (!m_process.waitForStarted()) {
        return false;
    }
    // Ends early when the server ends (a start that fails).
    bool listening = false;
    waitUntil(
        [&] {
            const bool console = TdmRegistryCtl().read(settings::ConsoleTcp) == 1
                                     ? connectTo(m_consolePort).isOpen()
                                     : localsocket::exists(Locations::consoleSocket());
            listening = connectTo(m_agentPort).isOpen() && console;
            return listening || m_process.waitForFinished(0);
        },
        10000);
    return listening && m_process.state() == QProcess::Running;
}

// After a timeout the process is left running, and the destructor kills it.
int RetrieverProcess::stop(int timeoutMs)
{
    m_process.terminate();
    if (!m_process.waitForFinished(timeoutMs) || m_process.exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    return m_process.exitCode();
}

void RetrieverProcess::sendAgent(const QByteArray& bytes) const
{
    const TcpSocket s = connectTo(m_agentPort);
    s.sendAll(bytes);
}

namespace {

// Runs sql on a connection of the test's own and hands each row to onRow.
void forEachRow(const QString& database, const QString& sql,
                const std::function<void(const QSqlQuery&)>& onRow)
{
    // Qt keeps connections by name, so each call takes a new one and calls from several threads do
    // not collide.
    static std::atomic<int> counter{0};
    PrintDatabase db(QStringLiteral("harness-%1").arg(++counter), database);
    QSqlQuery q(db.database());
    if (q.exec(sql)) {
        while (q.next()) {
            onRow(q);
        }
    }
    // Releases the statement before db goes away with its connection.
    q = QSqlQuery();
}

} // namespace

// Takes the first column of the first row. A failed query or no row gives -1, while an SQL NULL
// gives 0.
qint64 RetrieverProcess::scalar(const QString& sql) const
{
    std::optional<qint64> value;
    forEachRow(m_database, sql, [&](const QSqlQuery& q) {
        if (!value) {
            value = q.value(0).toLongLong();
        }
    });
    return value.value_or(-1);
}

QString RetrieverProcess::text(const QString& sql) const
{
    QString out;
    forEachRow(m_database, sql, [&](const QSqlQuery& q) {
        QStringList row;
        for (int i = 0; i < q.record().count(); ++i) {
            row << q.value(i).toString();
        }
        out += row.join(u'|') + u'\n';
    });
    return out;
}

qint64 RetrieverProcess::rows() const
{
    return scalar("SELECT count(*) FROM tblPrintingData");
}

// More rows than asked for also pass; a failed query counts as -1 and is simply tried again.
bool RetrieverProcess::waitForRows(qint64 rows, int timeoutMs) const
{
    return waitUntil([&] { return this->rows() >= rows; }, timeoutMs);
}

bool RetrieverProcess::waitUntilIdle() const
{
    ConsoleLockClient console(m_consolePort);
    // The temporary lock lasts until the end of this statement, so it is given back before console
    // is destroyed.
    return ConsoleLock(console).granted();
}

bool RetrieverProcess::tryWrite(const QString& sql, int timeoutMs) const
{
    sqlite3* db = nullptr;
    // Without the create flag a missing file makes the open fail instead of leaving a new empty
    // database.
    bool ok = sqlite3_open_v2(m_database.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE,
                              nullptr) == SQLITE_OK;
    sqlite3_busy_timeout(db, timeoutMs);
    ok = ok && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    // SQLite usually hands out a handle even when opening fails, so it is closed on both paths.
    sqlite3_close(db);
    return ok;
}

} // namespace qmk::test
