/*
 * Starts one child through QProcess and one through the launcher, waits until both have ended, and
 * checks that reaping collects the launcher's child alone, leaving the other's exit status to
 * QProcess.
 */
#include "platform/ProcessLauncher.h"
#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace qmk;

namespace {

// Whether a child has ended: gone, or a zombie waiting to be reaped.
bool ended(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray stat = f.readAll();
    // The command name stands in parentheses and may itself hold a ')', so only the last one
    // surely ends it. The state letter follows after one blank, as in "12 (sh) Z".
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 || stat.mid(close + 2, 1) == "Z";
}

} // namespace

TEST(ProcessLauncher, ReapsOnlyTheChildrenItStarted)
{
    QProcess qtChild;
    qtChild.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 7")});
    ASSERT_TRUE(qtChild.waitForStarted());
    const auto own = process::startDetached(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("exit 0")});
    ASSERT_TRUE(own);
    ASSERT_TRUE(test::waitUntil([&] { return ended(qtChild.processId()) && ended(*own); }, 5000));

    EXPECT_EQ(process::reapChildren(), 1);
    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/%1").arg(*own))); // no zombie left
    EXPECT_EQ(process::reapChildren(), 0);
    // QProcess still collects its own child's exit status.
    ASSERT_TRUE(qtChild.waitForFinished(5000));
    EXPECT_EQ(qtChild.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(qtChild.exitCode(), 7);
}
