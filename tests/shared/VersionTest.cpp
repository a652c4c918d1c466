#include "shared/Version.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

TEST(Version, FormatsTheBuildVersion)
{
    EXPECT_EQ(qmk::versionText(), qmk::test::projectVersion());
    EXPECT_EQ(qmk::versionText("2.3"), "2.3.0.0");
    EXPECT_EQ(qmk::versionText(""), "(未定義)");
    EXPECT_EQ(qmk::versionText("x.1"), "(未定義)");
}
