#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace qmk::test;

TEST(Qmkreg, SetGetListDelete)
{
    TempEnv env;
    EXPECT_EQ(
        runProgram("qmkreg", {"set", "HKLM", "SOFTWARE\\Quillmark", "PortNumber", "--int", "1033"})
            .exitCode,
        0);
    EXPECT_EQ(runProgram("qmkreg", {"set", "machine", "SOFTWARE\\Quillmark", "TempDir",
                                    "--expand-string", "$HOME/tmp"})
                  .exitCode,
              0);
    EXPECT_EQ(
        runProgram("qmkreg", {"set", "user", "Software\\P", "PrinterName", "--string", "経理 A3"})
            .exitCode,
        0);
    EXPECT_EQ(runProgram("qmkreg", {"get", "HKCU", "software\\p", "printername"}).out, "経理 A3\n");
    EXPECT_EQ(runProgram("qmkreg", {"get", "machine", "SOFTWARE\\Quillmark", "PortNumber"}).out,
              "1033\n");
    EXPECT_EQ(runProgram("qmkreg", {"list", "machine", "SOFTWARE\\Quillmark"}).out,
              "PortNumber\tREG_DWORD\t1033\nTempDir\tREG_EXPAND_SZ\t$HOME/tmp\n");
    // Tick counts are unsigned: written as such, stored as their signed 32-bit form.
    runProgram("qmkreg", {"set", "machine", "K", "ErrorTime", "--int", "4294967295"});
    EXPECT_EQ(runProgram("qmkreg", {"get", "machine", "K", "ErrorTime"}).out, "-1\n");

    EXPECT_EQ(
        runProgram("qmkreg", {"delete", "machine", "SOFTWARE\\Quillmark", "TempDir"}).exitCode, 0);
    EXPECT_EQ(runProgram("qmkreg", {"get", "machine", "SOFTWARE\\Quillmark", "TempDir"}).exitCode,
              1);
    EXPECT_EQ(runProgram("qmkreg", {"delete", "machine", "SOFTWARE"}).exitCode, 0);
    const auto gone = runProgram("qmkreg", {"list", "machine", "SOFTWARE\\Quillmark"});
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_FALSE(gone.err.isEmpty());
}

TEST(Qmkreg, BadArgumentsGiveUsageAndTwo)
{
    TempEnv env;
    const QList<QStringList> bad{
        {},
        {"get", "machine"},
        {"get", "server", "K", "N"},
        {"set", "machine", "K", "N", "--int", "12x"},
        {"set", "machine", "K", "N", "--int", "4294967296"},
        {"set", "machine", "K", "N", "--float", "1"},
        {"frobnicate", "machine", "K"},
    };
    for (const QStringList& args : bad) {
        const auto r = runProgram("qmkreg", args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.startsWith("usage:")) << args.join(' ').toStdString();
    }
}

// Another local user writes the values every client user writes, reads every setting, and
// changes nothing else: no redirecting the others' records or programs.
TEST(Qmkreg, OtherUsersWriteOnlyTheClientValues)
{
    const auto nobody = otherUser();
    if (!nobody) {
        GTEST_SKIP() << "runs programs as another user only when the tests run as root";
    }
    TempEnv env;
    // The store's folder as the installation has it: open to read, writable by root only.
    ASSERT_TRUE(QFile::setPermissions(env.path(), QFile::Permissions(0x7555)));
    const QString key = "SOFTWARE\\Quillmark";
    for (const QString& name : QStringList{"AgentPath", "IPAddress", "TempDir"}) {
        ASSERT_EQ(runProgram("qmkreg", {"set", "machine", key, name, "--string", "admin"}).exitCode,
                  0);
    }
    ASSERT_EQ(runProgram("qmkreg", {"set", "machine", key, "Mode", "--int", "0"}).exitCode, 0);

    for (const QString& name : QStringList{"Mode", "ErrorTime", "qmkWatchStop"}) {
        EXPECT_EQ(
            runProgramAs(*nobody, "qmkreg", {"set", "machine", key, name, "--int", "2"}).exitCode,
            0)
            << name.toStdString();
    }
    for (const QString& name : QStringList{"AgentPath", "IPAddress", "TempDir", "PortNumber"}) {
        EXPECT_EQ(runProgramAs(*nobody, "qmkreg", {"set", "machine", key, name, "--string", "x"})
                      .exitCode,
                  1)
            << name.toStdString();
    }
    EXPECT_EQ(runProgramAs(*nobody, "qmkreg", {"delete", "machine", key, "AgentPath"}).exitCode, 1);
    EXPECT_EQ(runProgramAs(*nobody, "qmkreg", {"delete", "machine", "SOFTWARE"}).exitCode, 1);
    EXPECT_EQ(runProgramAs(*nobody, "qmkreg", {"get", "machine", key, "IPAddress"}).out, "admin\n");

    EXPECT_EQ(runProgram("qmkreg", {"list", "machine", key}).out,
              "AgentPath\tREG_SZ\tadmin\nErrorTime\tREG_DWORD\t2\nIPAddress\tREG_SZ\tadmin\n"
              "Mode\tREG_DWORD\t2\nqmkWatchStop\tREG_DWORD\t2\nTempDir\tREG_SZ\tadmin\n");
}

TEST(Qmkreg, RootIsNeverDeletedAndValuesCannotForgeLines)
{
    TempEnv env;
    ASSERT_EQ(runProgram("qmkreg", {"set", "machine", "K", "A", "--string",
                                    "x\tREG_SZ\tforged\nB\tREG_SZ\t\\n"})
                  .exitCode,
              0);
    EXPECT_EQ(runProgram("qmkreg", {"list", "machine", "K"}).out,
              "A\tREG_SZ\tx\\tREG_SZ\\tforged\\nB\\tREG_SZ\\t\\\\n\n");
    for (const QString& root : QStringList{"", "\\", "\\\\"}) {
        const auto r = runProgram("qmkreg", {"delete", "machine", root});
        EXPECT_EQ(r.exitCode, 1) << root.toStdString();
        EXPECT_TRUE(r.err.contains("root")) << r.err.toStdString();
    }
    EXPECT_EQ(runProgram("qmkreg", {"get", "machine", "K", "A"}).exitCode, 0);
}
