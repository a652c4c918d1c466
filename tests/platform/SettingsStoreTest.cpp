#include "TestSupport.h"
#include "shared/TdmRegistryCtl.h"

#include <QFile>
#include <QProcess>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace qmk;

namespace {

// One row of the table: the name becomes part of the test's name, and run gets the registry calls
// together with the machine store they work on, so that a case can look behind the calls.
struct StoreCase {
    const char* name;
    std::function<void(const TdmRegistryCtl&, SettingsStore&)> run;
};

const StoreCase kCases[] = {
    {"expandable string reads empty",
     [](const TdmRegistryCtl& reg, SettingsStore& m) {
         m.write(kSettingsKey, "TempDir", StoredValue::expandString("/tmp/x"));
         EXPECT_EQ(reg.ReadSettingString("TempDir"), "");
     }},
    {"integer stored as string reads 0",
     [](const TdmRegistryCtl& reg, SettingsStore&) {
         // The stored type decides, not the text: "5" is not converted to a number, and the string
         // stays readable after the failed integer read.
         reg.WriteSettingString("MonitorTime", "5");
         EXPECT_EQ(reg.ReadSettingInteger("MonitorTime"), 0);
         EXPECT_EQ(reg.ReadSettingString("MonitorTime"), "5");
     }},
    {"string stored as integer reads empty",
     [](const TdmRegistryCtl& reg, SettingsStore&) {
         reg.WriteSettingInteger("IPAddress", 7);
         EXPECT_EQ(reg.ReadSettingString("IPAddress"), "");
     }},
    {"negative and extreme integers keep their value",
     [](const TdmRegistryCtl& reg, SettingsStore&) {
         // The smallest value is written as a subtraction because 2147483648 does not fit an int.
         // Zero comes last, after 2147483647, so reading 0 shows that the overwrite worked, though
         // a missing value reads as 0 too.
         for (qint32 n : {-1, -2147483647 - 1, 2147483647, 0}) {
             EXPECT_TRUE(reg.WriteSettingInteger("Mode", n));
             EXPECT_EQ(reg.ReadSettingInteger("Mode"), n);
         }
     }},
    {"write creates the key and its parents",
     [](const TdmRegistryCtl& reg, SettingsStore&) {
         EXPECT_TRUE(reg.WriteKeyInteger(HKEY_CURRENT_USER, "A\\B\\C", "PagesPrinted", 3));
         const SettingsStore user = SettingsStore::forRoot(Root::User);
         EXPECT_TRUE(user.keyExists("A"));
         EXPECT_TRUE(user.keyExists("A\\B"));
         EXPECT_EQ(reg.ReadKeyInteger(HKEY_CURRENT_USER, "A\\B\\C", "PagesPrinted"), 3);
     }},
    {"read of a missing key creates nothing",
     [](const TdmRegistryCtl& reg, SettingsStore& m) {
         EXPECT_EQ(reg.ReadKeyString(HKEY_LOCAL_MACHINE, "No\\Such", "X"), "");
         EXPECT_EQ(reg.ReadKeyInteger(HKEY_LOCAL_MACHINE, "No\\Such", "X"), 0);
         // Reading must not even create the file. The write that follows does, so the second read
         // tests a missing key in a store that exists.
         EXPECT_FALSE(QFile::exists(m.file()));
         reg.WriteSettingInteger("Mode", 1);
         EXPECT_EQ(reg.ReadKeyInteger(HKEY_LOCAL_MACHINE, "No\\Such", "X"), 0);
         EXPECT_FALSE(m.keyExists("No"));
     }},
    {"integer over a string leaves a REG_DWORD",
     [](const TdmRegistryCtl& reg, SettingsStore& m) {
         reg.WriteSettingString("PortNumber", "1033");
         reg.WriteSettingInteger("PortNumber", 1034);
         EXPECT_EQ(m.read(kSettingsKey, "PortNumber")->type, ValueType::DWord);
         EXPECT_EQ(reg.ReadSettingInteger("PortNumber"), 1034);
     }},
    {"empty key path is the root",
     [](const TdmRegistryCtl& reg, SettingsStore&) {
         EXPECT_TRUE(reg.WriteKeyInteger(HKEY_CURRENT_USER, "", "PagesPrinted", 12));
         EXPECT_EQ(reg.ReadKeyInteger(HKEY_CURRENT_USER, "", "PagesPrinted"), 12);
         EXPECT_EQ(reg.ReadKeyInteger(HKEY_CURRENT_USER, kSettingsKey, "PagesPrinted"), 0);
     }},
    {"key and value names ignore ASCII letter case",
     [](const TdmRegistryCtl& reg, SettingsStore&) {
         reg.WriteKeyInteger(HKEY_CURRENT_USER, "Software\\FinePrinters\\FinePrint", "pagesprinted",
                             9);
         EXPECT_EQ(reg.ReadKeyInteger(HKEY_CURRENT_USER, "SOFTWARE\\FInePrinters\\FinePrint",
                                      "PagesPrinted"),
                   9);
     }},
    {"settings operations use the settings key of the machine root",
     [](const TdmRegistryCtl& reg, SettingsStore&) {
         reg.WriteSettingString("DatabasePath", "/srv/qmkDatabase.mdb");
         EXPECT_EQ(reg.ReadKeyString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quillmark", "DatabasePath"),
                   "/srv/qmkDatabase.mdb");
         EXPECT_EQ(reg.ReadKeyString(HKEY_CURRENT_USER, "SOFTWARE\\Quillmark", "DatabasePath"), "");
     }},
    {"Japanese text round trips",
     [](const TdmRegistryCtl& reg, SettingsStore&) {
         reg.WriteKeyString(HKEY_CURRENT_USER, "P", "PrinterName", "経理部 プリンタ");
         EXPECT_EQ(reg.ReadKeyString(HKEY_CURRENT_USER, "P", "PrinterName"), "経理部 プリンタ");
     }},
};

class StoreCaseTest : public ::testing::TestWithParam<StoreCase> {};

TEST_P(StoreCaseTest, Behaves)
{
    test::TempEnv env;
    // The environment comes first, so that the store and the registry calls both work in this
    // case's own folder.
    SettingsStore machine = SettingsStore::forRoot(Root::Machine);
    GetParam().run(TdmRegistryCtl(), machine);
}

INSTANTIATE_TEST_SUITE_P(Store, StoreCaseTest, ::testing::ValuesIn(kCases), [](const auto& p) {
    std::string n = p.param.name;
    for (char& c : n) {
        c = std::isalnum(uchar(c)) ? c : '_';
    }
    return n;
});

TEST(SettingsStore, FailedWriteReturnsFalseAndReadsFallBack)
{
    test::TempEnv env;
    // A plain file stands where the store's folder would have to be, so opening the store fails
    // whatever rights the user has.
    QFile blocker(env.path("notafolder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    qputenv("QMK_MACHINE_STORE", env.path("notafolder/machine.db").toUtf8());
    const TdmRegistryCtl reg;
    EXPECT_FALSE(reg.WriteSettingInteger("Mode", 1));
    EXPECT_FALSE(reg.WriteSettingString("IPAddress", "server"));
    EXPECT_EQ(reg.ReadSettingInteger("Mode"), 0);
}

TEST(SettingsStore, RemovesKeysWithEverythingBelow)
{
    test::TempEnv env;
    SettingsStore s = SettingsStore::forRoot(Root::User);
    s.write("A\\B", "x", StoredValue::dword(1));
    s.write("A\\B\\C", "y", StoredValue::dword(2));
    // AB is a key of its own beside A, not below A\B, so it has to survive the removal.
    s.write("AB", "z", StoredValue::dword(3));
    EXPECT_TRUE(s.removeKey("a\\b"));
    EXPECT_FALSE(s.keyExists("A\\B\\C"));
    EXPECT_FALSE(s.read("A\\B\\C", "y"));
    EXPECT_TRUE(s.keyExists("A"));
    EXPECT_TRUE(s.read("AB", "z"));
    // The key went with the first removal, which named it in lower case, so there is nothing left
    // to remove and the answer is false.
    EXPECT_FALSE(s.removeKey("A\\B"));
}

// Several processes writing and reading one store at once: no write is lost to a busy store, no
// read fails, and the file stays sound.
TEST(SettingsStore, ConcurrentProcessesNeitherFailNorCorrupt)
{
    test::TempEnv env;
    const TdmRegistryCtl reg;
    // The counter must exist before the readers start, or a reader that comes first would report a
    // missing value as a failure.
    ASSERT_TRUE(reg.WriteSettingInteger("Counter", 0));
    const QString qmkreg = test::programPath("qmkreg");
    const int rounds = 40;
    QList<QProcess*> procs;
    // Each writer has a value of its own, W0 to W2, and all three also write the shared Counter,
    // which makes 3 * 40 * 2 = 240 writes in competition.
    for (int w = 0; w < 3; ++w) {
        auto* p = new QProcess;
        p->start("bash", {"-c", QStringLiteral("for i in $(seq %1); do \"%2\" set machine "
                                               "'SOFTWARE\\Quillmark' W%3 --int $i || echo FAIL; "
                                               "\"%2\" set machine 'SOFTWARE\\Quillmark' Counter "
                                               "--int $i || echo FAIL; done")
                                    .arg(rounds)
                                    .arg(qmkreg)
                                    .arg(w)});
        procs << p;
    }
    for (int r = 0; r < 3; ++r) {
        auto* p = new QProcess;
        p->start("bash", {"-c", QStringLiteral("for i in $(seq %1); do \"%2\" get machine "
                                               "'SOFTWARE\\Quillmark' Counter || echo FAIL; done")
                                    .arg(rounds)
                                    .arg(qmkreg)});
        procs << p;
    }
    for (QProcess* p : procs) {
        ASSERT_TRUE(p->waitForFinished(240000));
        const QString out = QString::fromUtf8(p->readAllStandardOutput());
        // A failed call shows only here: the echo after it succeeds, so the script still exits
        // with 0.
        EXPECT_FALSE(out.contains("FAIL")) << out.toStdString();
        EXPECT_EQ(p->exitCode(), 0);
        delete p;
    }
    for (int w = 0; w < 3; ++w) {
        EXPECT_EQ(reg.ReadSettingInteger(QStringLiteral("W%1").arg(w)), rounds);
    }
    // Whichever writer comes last, its last write to Counter is 40, so the end value does not
    // depend on the order.
    EXPECT_EQ(reg.ReadSettingInteger("Counter"), rounds);
}

} // namespace

// The values that every client user writes live in a file of their own beside the machine store,
// open to all; each value in one file only.
TEST(SettingsStore, UsersValuesLiveInAFileOpenToAll)
{
    test::TempEnv env;
    const QString key = QStringLiteral("SOFTWARE\\Quillmark");
    SettingsStore machine = SettingsStore::forRoot(Root::Machine);
    ASSERT_TRUE(machine.write(key, QStringLiteral("IPAddress"), StoredValue::string("server")));
    // The key and the name are spelled in another letter case on purpose: the choice of file must
    // ignore case just as the lookup does.
    ASSERT_TRUE(machine.write(QStringLiteral("software\\quillmark"), QStringLiteral("MODE"),
                              StoredValue::dword(1)));
    ASSERT_TRUE(machine.write(key, QStringLiteral("ErrorTime"), StoredValue::dword(5)));
    // A stop flag in the administrators' file is not the machine's value.
    SettingsStore admins(env.path("machine.db"));
    // Written straight into the administrators' file, past the machine store, which would have
    // chosen the file itself.
    ASSERT_TRUE(admins.write(key, QStringLiteral("qmkWatchStop"), StoredValue::dword(1)));
    EXPECT_FALSE(machine.read(key, QStringLiteral("qmkWatchStop")));

    const SettingsStore users(env.path("machine-users.db"));
    EXPECT_EQ(users.read(key, QStringLiteral("Mode"))->number, 1);
    EXPECT_FALSE(users.read(key, QStringLiteral("IPAddress")));
    EXPECT_FALSE(admins.read(key, QStringLiteral("Mode")));
    // Only the settings key's values move: a Mode elsewhere is the administrators'.
    ASSERT_TRUE(
        machine.write(QStringLiteral("SOFTWARE"), QStringLiteral("Mode"), StoredValue::dword(2)));
    EXPECT_EQ(admins.read(QStringLiteral("SOFTWARE"), QStringLiteral("Mode"))->number, 2);
    // The list joins both files: IPAddress comes from one and MODE, in the spelling it was written
    // with, from the other. The stray stop flag must not appear.
    const auto listed = machine.list(key);
    ASSERT_TRUE(listed);
    QStringList names;
    for (const NamedValue& nv : *listed) {
        names << nv.name;
    }
    EXPECT_EQ(names, QStringList({"ErrorTime", "IPAddress", "MODE"}));
    // SQLite keeps the -wal and -shm files beside a database in write-ahead mode, and other users
    // need to write these as well as the database itself. The stores above are still in scope
    // here, and the files have to exist at this point.
    for (const char* file : {"machine-users.db", "machine-users.db-wal", "machine-users.db-shm"}) {
        struct stat st {};
        ASSERT_EQ(stat(QFile::encodeName(env.path(QString::fromLatin1(file))).constData(), &st), 0)
            << file;
        EXPECT_EQ(st.st_mode & 0777, 0666u) << file;
    }
    // Removing the parent key has to clear the settings key in both files, or the users' values
    // would outlive it.
    EXPECT_TRUE(machine.removeKey(QStringLiteral("SOFTWARE")));
    EXPECT_FALSE(machine.keyExists(key));
    EXPECT_FALSE(users.keyExists(key));
}
