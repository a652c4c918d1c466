#include "TestSupport.h"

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
