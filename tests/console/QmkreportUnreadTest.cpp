// qmkreport whose output nobody reads, against a real collection server: it holds the console
// lock only while it reads a page, so other consoles and the server's writes go on meanwhile,
// however long the output waits; it reads nothing without the lock; and it fails with exit 1
// when it cannot have the lock again.

#include "RetrieverHarness.h"
#include "shared/ConsoleLockClient.h"
#include "shared/db/BulkInsert.h"
#include "shared/db/PrintDatabase.h"
#include "shared/db/Transaction.h"
#include "shared/usage/JobListStream.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace qmk;
using namespace Qt::StringLiterals;

namespace {

constexpr int kPages = 3;
constexpr int kRecords = kPages * kJobStreamPageRows;

// A print database of kRecords records in March 2025 of three users on one printer: a SQLite
// file filled here, copied into a new PostgreSQL database by qmkmigrate for that engine (which
// fills the totals at once, where the row triggers would take a minute). Its DatabasePath.
QString filledDatabase(const test::TempEnv& env, Engine engine)
{
    const QString file = env.freshDatabase(u"march.mdb"_s);
    {
        PrintDatabase pdb(u"fill"_s, file);
        Transaction t(pdb.database());
        QSqlQuery q(pdb.database());
        for (const QString& sql :
             {u"INSERT INTO tblUserInfo (UserID, UserName, SectionID) VALUES (1, 'alice', 0)"_s,
              u"INSERT INTO tblUserInfo (UserID, UserName, SectionID) VALUES (2, 'bob', 0)"_s,
              u"INSERT INTO tblUserInfo (UserID, UserName, SectionID) VALUES (3, 'carol', 0)"_s,
              u"INSERT INTO tblPrintingMachineInfo VALUES (1, 'P1', 0, 1, 'P1')"_s}) {
            EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        }
        BulkInsert add(pdb.database(), u"tblPrintingData"_s,
                       {u"UserID"_s, u"PrinterID"_s, u"ComputerName"_s, u"DocumentPages"_s,
                        u"SidesOfPaper"_s, u"SheetsOfPaper"_s, u"dbDateTime"_s});
        const QDateTime march(QDate(2025, 3, 1), QTime(0, 0));
        for (int i = 0; i < kRecords; ++i) {
            add.add({1 + i % 3, 1, u"pc%1"_s.arg(i % 7), 1 + i % 5, 1 + i % 5, 1 + i % 3,
                     toDbDateTime(march.addSecs(i * 60))});
        }
        add.flush();
        t.commit();
    }
    if (engine == Engine::SQLite) {
        return file;
    }
    const QString database = env.emptyDatabase(Engine::PostgreSQL);
    const test::ProcessResult r = test::runProgram(u"qmkmigrate"_s, {file, database}, 120000);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return database;
}

// qmkreport with its output into a pipe that the test reads only when it chooses, its messages
// into a file.
class UnreadReport {
public:
    UnreadReport(const QStringList& args, const QString& errFile) : m_errFile(errFile)
    {
        int fds[2];
        EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
        m_fd = fds[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        const QByteArray err = QFile::encodeName(errFile);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.constData(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const QByteArray program = QFile::encodeName(test::programPath(u"qmkreport"_s));
        QList<QByteArray> words{program};
        for (const QString& a : args) {
            words << a.toUtf8();
        }
        QList<char*> argv;
        for (QByteArray& w : words) {
            argv << w.data();
        }
        argv << nullptr;
        EXPECT_EQ(posix_spawn(&m_pid, program.constData(), &actions, nullptr, argv.data(), environ),
                  0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
    }
    ~UnreadReport()
    {
        if (m_pid > 0 && exitCode(0) == kRunning) {
            ::kill(m_pid, SIGKILL);
            exitCode(20000);
        }
        ::close(m_fd);
    }
    UnreadReport(const UnreadReport&) = delete;
    UnreadReport& operator=(const UnreadReport&) = delete;

    static constexpr int kRunning = -2;

    // The pipe's size, and the bytes waiting in it.
    int capacity() const { return fcntl(m_fd, F_GETPIPE_SZ); }
    int buffered() const
    {
        int n = 0;
        ioctl(m_fd, FIONREAD, &n);
        return n;
    }
    // Reads until done says the output so far is enough, or the end, or timeoutMs.
    QByteArray readUntil(const std::function<bool(const QByteArray&)>& done, int timeoutMs)
    {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (!done(got) && t.elapsed() < timeoutMs) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, int(std::max<qint64>(1, timeoutMs - t.elapsed()))) <= 0) {
                break;
            }
            char buffer[65536];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            got.append(buffer, n);
        }
        return got;
    }
    QByteArray readToEnd(int timeoutMs)
    {
        return readUntil([](const QByteArray&) { return false; }, timeoutMs);
    }
    // The exit status once it has ended within timeoutMs, else kRunning.
    int exitCode(int timeoutMs)
    {
        if (m_status) {
            return *m_status;
        }
        int status = 0;
        const bool ended =
            test::waitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, timeoutMs);
        if (!ended) {
            return kRunning;
        }
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return *m_status;
    }
    QString errors() const
    {
        QFile f(m_errFile);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QString m_errFile;
    pid_t m_pid = -1;
    int m_fd = -1;
    std::optional<int> m_status;
};

qsizetype lines(const QByteArray& out)
{
    return out.count('\n');
}

class QmkreportUnread : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start()); // the server's usual wait for a silent console: 60 s
        const test::ProcessResult r = test::runProgram(u"qmkreport"_s, kArgs);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        whole = r.out.toUtf8();
        ASSERT_EQ(lines(whole), 1 + kRecords);
    }

    // Starts qmkreport and waits until its output has filled the pipe: it waits to write.
    std::unique_ptr<UnreadReport> stalledReport()
    {
        auto report = std::make_unique<UnreadReport>(kArgs, env.path(u"qmkreport.err"_s));
        const bool full =
            test::waitUntil([&] { return report->buffered() >= report->capacity(); }, 30000);
        EXPECT_TRUE(full) << report->buffered() << " of " << report->capacity();
        return report;
    }

    const QStringList kArgs{u"jobs"_s, u"--from"_s, u"2025-03"_s, u"--to"_s, u"2025-03"_s};
    test::TempEnv env;
    const QString database = filledDatabase(env, GetParam());
    test::RetrieverProcess server{env, database};
    QByteArray whole; // the list as an ordinary run writes it
};

// Output unread for 90 s, longer than the server waits for a silent console: other consoles
// get the lock at once throughout, the server stores records, and once the pipe is read the
// whole list comes, page by page, each page only when the lock can be had.
TEST_P(QmkreportUnread, HoldsTheLockOnlyWhileItReadsAPage)
{
    QElapsedTimer since;
    since.start();
    const std::unique_ptr<UnreadReport> report = stalledReport();
    const int full = report->capacity();
    int sent = 0;
    while (since.elapsed() < 90000) {
        QElapsedTimer asked;
        asked.start();
        ConsoleLockClient other(server.consolePort());
        ASSERT_EQ(other.acquire(), ConsoleLockClient::Result::Granted);
        // Within the agents' idle wait, the longest a session holds the lock without a word.
        EXPECT_LT(asked.elapsed(), 5000);
        other.release();
        server.sendAgent(test::numberedFrame(++sent));
        ASSERT_TRUE(server.waitForRows(kRecords + sent, 10000));
        // Meanwhile it still waits to write, and has not ended.
        EXPECT_FALSE(test::waitUntil(
            [&] {
                return report->exitCode(0) != UnreadReport::kRunning || report->buffered() != full;
            },
            10000));
    }

    // The pipe read while another console holds the lock: the page read before comes, then
    // nothing, for the next page waits for the lock.
    ConsoleLockClient other(server.consolePort());
    ASSERT_EQ(other.acquire(), ConsoleLockClient::Result::Granted);
    QByteArray out = report->readUntil(
        [](const QByteArray& got) { return lines(got) >= 1 + kJobStreamPageRows; }, 20000);
    EXPECT_EQ(lines(out), 1 + kJobStreamPageRows);
    out += report->readUntil([](const QByteArray& got) { return !got.isEmpty(); }, 1500);
    EXPECT_EQ(lines(out), 1 + kJobStreamPageRows);
    EXPECT_EQ(report->exitCode(0), UnreadReport::kRunning);
    other.release();

    out += report->readToEnd(60000);
    EXPECT_EQ(report->exitCode(20000), 0) << report->errors().toStdString();
    EXPECT_EQ(out, whole); // the records stored meanwhile lie outside the period
    EXPECT_EQ(server.stop(), 0);
}

// The server gone while the output waits: the next page's lock cannot be had, so qmkreport ends
// with exit 1 and a message after the pages it read under the lock.
TEST_P(QmkreportUnread, FailsWithExitOneWhenTheLockCannotBeHadAgain)
{
    const std::unique_ptr<UnreadReport> report = stalledReport();
    EXPECT_EQ(server.stop(), 0);
    const QByteArray out = report->readToEnd(60000);
    EXPECT_EQ(report->exitCode(20000), 1);
    EXPECT_TRUE(report->errors().contains(u"console lock"_s)) << report->errors().toStdString();
    EXPECT_EQ(lines(out) % kJobStreamPageRows, 1) << lines(out);
    EXPECT_LT(lines(out), 1 + kRecords);
    EXPECT_EQ(out, whole.left(out.size()));
}

INSTANTIATE_TEST_SUITE_P(Engines, QmkreportUnread, test::kEngines, test::engineName);

} // namespace
