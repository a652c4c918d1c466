// The buffer file: one per user under a shared TempDir, safe from what other users put there,
// damaged lines set aside, and bounded however large a count is.

#include "AgentFixture.h"
#include "shared/TdmRegistryCtl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qmk;
using namespace qmk::test;

namespace {

constexpr uid_t kOtherUser = 65534;

QString ownFolder(const AgentRun& t)
{
    return QFileInfo(t.buffer).path();
}

mode_t modeOf(const QString& path)
{
    struct stat st {};
    return lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// Whatever another user (or an accident) leaves under the user's names in the shared TempDir,
// a run neither hangs nor writes through it: the record goes to the user's cache folder and is
// delivered from there.
TEST_F(AgentRun, ForeignThingsUnderTheBufferNamesAreNeitherUsedNorWaitedFor)
{
    ASSERT_TRUE(server.start());
    const QString elsewhere = env.path("elsewhere");
    const struct {
        const char* name;
        std::function<bool(const AgentRun&)> plant;
        bool needsRoot;
    } cases[] = {
        {"FIFO as the buffer file",
         [](const AgentRun& t) {
             return QDir().mkpath(ownFolder(t)) &&
                    mkfifo(QFile::encodeName(t.buffer).constData(), 0666) == 0;
         },
         false},
        {"FIFO as the user's folder",
         [](const AgentRun& t) {
             return mkfifo(QFile::encodeName(ownFolder(t)).constData(), 0666) == 0;
         },
         false},
        {"symbolic link as the user's folder",
         [&](const AgentRun& t) {
             return QDir().mkpath(elsewhere) && QFile::link(elsewhere, ownFolder(t));
         },
         false},
        {"user's folder writable by everyone",
         [](const AgentRun& t) {
             return QDir().mkpath(ownFolder(t)) &&
                    chmod(QFile::encodeName(ownFolder(t)).constData(), 0777) == 0;
         },
         false},
        {"user's folder made by another user",
         [](const AgentRun& t) {
             return QDir().mkpath(ownFolder(t)) &&
                    chown(QFile::encodeName(ownFolder(t)).constData(), kOtherUser, kOtherUser) == 0;
         },
         true},
    };
    int rows = 0;
    for (const auto& c : cases) {
        if (c.needsRoot && geteuid() != 0) {
            continue;
        }
        QFile::remove(ownFolder(*this)); // a FIFO or link
        QDir(ownFolder(*this)).removeRecursively();
        ASSERT_TRUE(c.plant(*this)) << c.name;
        const mode_t planted = modeOf(ownFolder(*this));

        reg.write(settings::Mode, 2);
        // Stamps differ: the server keeps one record per user, printer and time.
        const qint64 stamp = 200903311759590000 + rows;
        EXPECT_EQ(agent({QString::number(stamp), "1", "1", "1", "P"}).exitCode, 0) << c.name;
        EXPECT_EQ(linesOf(cacheBuffer).size(), 1) << c.name;
        EXPECT_EQ(modeOf(ownFolder(*this)), planted) << c.name;
        EXPECT_TRUE(QDir(elsewhere).isEmpty()) << c.name;

        reg.write(settings::Mode, 0);
        EXPECT_EQ(agent({QString::number(stamp + 1), "2", "2", "1", "P"}).exitCode, 0) << c.name;
        rows += 2;
        EXPECT_TRUE(server.waitForRows(rows)) << c.name;
        EXPECT_FALSE(QFile::exists(cacheBuffer)) << c.name;
    }
    EXPECT_EQ(server.scalar("SELECT sum(DocumentPages) FROM tblPrintingData"), rows / 2 * 3);
}

TEST_F(AgentRun, EmptyTempDirUsesTheCacheFolderNotTheRoot)
{
    reg.write(settings::TempDir, "");
    reg.write(settings::Mode, 2);
    EXPECT_EQ(agent({"200903311759590001", "1", "1", "1", "P"}).exitCode, 0);
    EXPECT_EQ(linesOf(cacheBuffer).size(), 1);
    EXPECT_FALSE(QFile::exists(QStringLiteral("/ErData.dat")));
    EXPECT_EQ(modeOf(QFileInfo(cacheBuffer).path()) & 0777, 0700u);
    EXPECT_EQ(modeOf(cacheBuffer) & 0777, 0600u);
}

// A line cut short by a power cut mid-append, and one with a control byte, are moved to
// ErData.bad and reported; the whole lines around them are delivered.
TEST_F(AgentRun, DamagedLinesAreSetAsideNotSent)
{
    QByteArray control = line("200903311759590002", 2);
    control[40] = '\x01';
    const QByteArray cut = line("200903311759590003", 3).left(60);
    writeFile(buffer, line("200903311759590001", 1) + '\n' + control + '\n' + cut);

    reg.write(settings::Mode, 2);
    EXPECT_EQ(agent({"200903311759590004", "4", "4", "1", "P"}).exitCode, 0);
    // The cut line was ended before the new record, not glued to it.
    EXPECT_EQ(bufferLines().size(), 4);
    EXPECT_EQ(bufferLines().back(), line("200903311759590004", 4));

    ASSERT_TRUE(server.start());
    reg.write(settings::Mode, 0);
    const ProcessResult run = agent({});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.err.contains("2 damaged line(s)")) << run.err.toStdString();
    ASSERT_TRUE(server.waitForRows(2));
    EXPECT_EQ(rowsText(), expectedRow("P", 1, 1, 1, "2009-03-31T17:59:59.001") +
                              expectedRow("P", 4, 4, 1, "2009-03-31T17:59:59.004"));
    const QString bad = ownFolder(*this) + "/ErData.bad";
    EXPECT_EQ(readFile(bad), control + '\n' + cut + '\n');
    EXPECT_EQ(modeOf(bad) & 0777, 0600u);
    EXPECT_FALSE(QFile::exists(buffer));
}

// A count of -2^31 (a counter gone wrong) makes a thousand records, not two million, all on the
// day of the original even at the last millisecond of the year.
TEST_F(AgentRun, HugeCountIsBoundedAndStaysOnItsDay)
{
    reg.write(settings::Mode, 2);
    const ProcessResult run = agent({"200912312359590999", "-2147483648", "1", "1", "P"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.err.contains("-2147483648")) << run.err.toStdString();
    const QList<QByteArray> lines = bufferLines();
    ASSERT_EQ(lines.size(), agent::kMaxParts);
    qint64 pages = 0;
    for (const QByteArray& l : lines) {
        EXPECT_TRUE(l.startsWith("20091231235959")) << l.left(18).toStdString();
        pages += l.mid(18, 4).trimmed().toInt();
    }
    EXPECT_EQ(pages, -999 * agent::kMaxParts);
}

// Runs qmkAgent as another user with that user's own settings store, run folder and home.
class OtherUser {
public:
    explicit OtherUser(const TempEnv& env) : m_home(env.path("other"))
    {
        QDir().mkpath(m_home + "/run");
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("QMK_MACHINE_STORE", m_home + "/machine.db");
        m_env.insert("QMK_USER_STORE", m_home + "/user.db");
        m_env.insert("QMK_RUN_DIR", m_home + "/run");
        m_env.insert("HOME", m_home);
        m_env.insert("XDG_CACHE_HOME", m_home + "/cache");
    }

    // Writes a setting of the other user's machine store.
    template <typename Setting, typename Value> void set(const Setting& setting, const Value& value)
    {
        const QByteArray saved = qgetenv("QMK_MACHINE_STORE");
        qputenv("QMK_MACHINE_STORE", QFile::encodeName(m_home + "/machine.db"));
        TdmRegistryCtl().write(setting, value);
        qputenv("QMK_MACHINE_STORE", saved);
        QProcess::execute("chown", {"-R", QString::number(kOtherUser), m_home});
    }

    int agent(const QStringList& words) const
    {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.setChildProcessModifier([] {
            if (setgroups(0, nullptr) != 0 || setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) {
                _exit(99);
            }
        });
        p.start(programPath("qmkAgent"), words);
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

private:
    QString m_home;
    QProcessEnvironment m_env;
};

// Two users share TempDir: each keeps and delivers its own records, never the other's.
TEST_F(AgentRun, UsersSharingTempDirKeepTheirOwnBuffers)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "a second user needs a test run as root";
    }
    // The other user must reach the programs, its files and the shared TempDir.
    chmod(QFile::encodeName(env.path()).constData(), 0755);
    chmod(QFile::encodeName(env.path("tmp")).constData(), 01777);
    if (access(QFile::encodeName(programPath("qmkAgent")).constData(), X_OK) != 0) {
        GTEST_SKIP() << "the programs are not reachable";
    }
    ASSERT_TRUE(server.start());
    OtherUser other(env);
    other.set(settings::TempDir, env.path("tmp"));
    other.set(settings::IPAddress, QStringLiteral("127.0.0.1"));
    other.set(settings::PortNumber, qint32(server.agentPort()));
    other.set(settings::Interval, 300);
    other.set(settings::Mode, 2);

    reg.write(settings::Mode, 2);
    EXPECT_EQ(agent({"200903311759590001", "1", "1", "1", "P"}).exitCode, 0);
    const QByteArray mine = readFile(buffer);
    EXPECT_EQ(other.agent({"200903311759590002", "2", "2", "1", "P"}), 0);
    const QString theirs = env.path(QStringLiteral("tmp/%1/ErData.dat").arg(kOtherUser));
    const QByteArray theirBytes = readFile(theirs);
    EXPECT_EQ(linesOf(theirs).size(), 1);
    EXPECT_EQ(QFileInfo(theirs).ownerId(), kOtherUser);
    EXPECT_EQ(modeOf(theirs) & 0777, 0600u);
    EXPECT_EQ(modeOf(QFileInfo(theirs).path()) & 0777, 0700u);
    EXPECT_EQ(readFile(buffer), mine);

    // Each delivery takes only its user's records.
    reg.write(settings::Mode, 0);
    EXPECT_EQ(agent({"200903311759590003", "3", "3", "1", "P"}).exitCode, 0);
    ASSERT_TRUE(server.waitForRows(2));
    EXPECT_EQ(readFile(theirs), theirBytes);
    other.set(settings::Mode, 0);
    EXPECT_EQ(other.agent({"200903311759590004", "4", "4", "1", "P"}), 0);
    ASSERT_TRUE(server.waitForRows(4));
    EXPECT_FALSE(QFile::exists(theirs));
    EXPECT_EQ(server.scalar("SELECT group_concat(DocumentPages, '') FROM (SELECT DocumentPages"
                            " FROM tblPrintingData d JOIN tblUserInfo u ON u.UserID = d.UserID"
                            " WHERE u.UserName = 'nobody' ORDER BY dbDateTime)"),
              24);
}

} // namespace
