/*
 * Checks that a named lock shuts out a second holder of the same name but not of another, and that
 * an unusable run directory counts as failure, not as a busy lock.
 */
#include "platform/NamedLock.h"
#include "TestSupport.h"
#include "platform/Locations.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace qmk;

TEST(NamedLock, SecondHolderIsRefusedUntilRelease)
{
    test::TempEnv env;
    NamedLock first("qmkWatcher");
    NamedLock second("qmkWatcher");
    NamedLock other("qmkConsole");
    EXPECT_EQ(first.tryAcquire(), NamedLock::Result::Acquired);
    EXPECT_EQ(second.tryAcquire(), NamedLock::Result::Busy);
    EXPECT_EQ(other.tryAcquire(), NamedLock::Result::Acquired);
    first.release();
    EXPECT_EQ(second.tryAcquire(), NamedLock::Result::Acquired);
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // The masked bits are zero only when neither group nor others have access to the folder.
    EXPECT_FALSE(QFileInfo(Locations::runDir()).permissions() & others);
}

TEST(NamedLock, RunDirectoryOfAnotherKindFails)
{
    test::TempEnv env;
    // No folder can be created under /proc, not even by root.
    qputenv("QMK_RUN_DIR", "/proc/self/cannot");
    NamedLock lock("qmkAgent");
    EXPECT_EQ(lock.tryAcquire(), NamedLock::Result::Failed);
}
