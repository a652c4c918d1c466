#include "platform/Locations.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qmk;

namespace {

mode_t modeOf(const QString& path)
{
    struct stat st {};
    return lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool makeFolder(const QString& path, mode_t mode)
{
    const QByteArray p = QFile::encodeName(path);
    return mkdir(p.constData(), mode) == 0 && chmod(p.constData(), mode) == 0;
}

constexpr uid_t kNobody = 65534;

} // namespace

// Another user may take /tmp/quillmark-<uid> first: the run folder then moves to the user's own
// runtime folder, and the foreign one is left exactly as it is.
TEST(Locations, RunFolderCannotBeTakenByAnotherUser)
{
    const uint uid = geteuid();
    const struct {
        const char* name;
        bool needsRoot;
        std::function<void(const QString& shared, const QString& runtime)> prepare;
        const char* expect; // "shared", "runtime" or "" (refused)
    } cases[] = {
        {"fresh", false, [](const QString&, const QString& rt) { makeFolder(rt, 0700); }, "shared"},
        {"ours and private", false, [](const QString& sh, const QString&) { makeFolder(sh, 0700); },
         "shared"},
        {"open to others", false,
         [](const QString& sh, const QString& rt) {
             makeFolder(sh, 0777);
             makeFolder(rt, 0700);
         },
         "runtime"},
        {"a symlink", false,
         [](const QString& sh, const QString& rt) {
             makeFolder(rt, 0700);
             QFile::link(rt, sh);
         },
         "runtime"},
        {"open and no runtime folder", false,
         [](const QString& sh, const QString&) { makeFolder(sh, 0755); }, ""},
        {"another owner", true,
         [](const QString& sh, const QString& rt) {
             makeFolder(sh, 0700);
             ASSERT_EQ(chown(QFile::encodeName(sh).constData(), kNobody, kNobody), 0);
             makeFolder(rt, 0700);
         },
         "runtime"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0) {
            continue; // only root can give a folder to another user
        }
        test::TempEnv env;
        const QString tmp = env.path("tmp");
        const QString userRuntime = env.path("runuser");
        ASSERT_TRUE(QDir().mkpath(tmp) && QDir().mkpath(userRuntime));
        const QString shared = QStringLiteral("%1/quillmark-%2").arg(tmp).arg(uid);
        const QString runtime = QStringLiteral("%1/%2").arg(userRuntime).arg(uid);
        c.prepare(shared, runtime);
        const mode_t before = modeOf(shared);

        QString error;
        const QString dir = Locations::runDirIn(tmp, userRuntime, uid, &error);
        const QString expected = QLatin1String(c.expect) == QLatin1String("shared") ? shared
                                 : QLatin1String(c.expect) == QLatin1String("runtime")
                                     ? runtime + QStringLiteral("/quillmark")
                                     : QString();
        EXPECT_EQ(dir, expected);
        EXPECT_EQ(dir.isEmpty(), !error.isEmpty());
        if (!dir.isEmpty()) {
            EXPECT_EQ(modeOf(dir), 0700u);
        }
        if (before != 0 && dir != shared) {
            EXPECT_EQ(modeOf(shared), before); // another's folder is never re-moded
        }
    }
}

TEST(Locations, RunFolderDoesNotDependOnTheSessionEnvironment)
{
    test::TempEnv env;
    qunsetenv(Locations::kRunDirVar);
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", env.path().toUtf8());
    const QString withRuntime = Locations::runDir();
    qunsetenv("XDG_RUNTIME_DIR");
    const QString without = Locations::runDir();
    if (!saved.isNull()) {
        qputenv("XDG_RUNTIME_DIR", saved);
    }
    EXPECT_FALSE(without.isEmpty());
    EXPECT_EQ(withRuntime, without);
    EXPECT_EQ(without,
              Locations::runDirIn(QStringLiteral("/tmp"), QStringLiteral("/run/user"), geteuid()));
}

// A folder named by QMK_RUN_DIR is used as it stands or refused; only a missing one is made.
TEST(Locations, NamedRunFolderIsUsedAsItIsOrRefused)
{
    const struct {
        const char* name;
        int mode; // 0: missing
        bool foreign;
        bool used;
    } cases[] = {
        {"missing", 0, false, true},
        {"private", 0700, false, true},
        {"readable by others", 0755, false, true},
        {"shared like /tmp", 01777, false, false},
        {"group-writable", 0770, false, false},
        {"another owner", 0700, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.foreign && geteuid() != 0) {
            continue;
        }
        test::TempEnv env;
        const QString dir = env.path("run");
        if (c.mode != 0) {
            ASSERT_TRUE(makeFolder(dir, mode_t(c.mode)));
        }
        if (c.foreign) {
            ASSERT_EQ(chown(QFile::encodeName(dir).constData(), kNobody, kNobody), 0);
        }
        QString error;
        EXPECT_EQ(Locations::runDir(&error), c.used ? dir : QString());
        EXPECT_EQ(error.isEmpty(), c.used);
        EXPECT_EQ(modeOf(dir), c.mode != 0 ? mode_t(c.mode) : 0700u);
    }
}
