// The roll-up of users to a section level.

#include "console/core/SectionRollup.h"
#include "ConsoleFixture.h"

#include <gtest/gtest.h>

using namespace qmk;
using namespace qmk::console;
using namespace Qt::StringLiterals;

namespace {

// The column order gives the row text compared below, for example "b|2|A B".
const QString kTargets = u"SELECT UserName, TargetLevelID, TargetLevelName FROM tblUserInfo"_s;

class Rollup : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        f.addSectionTree();
        f.addUser(1, u"a"_s, 1);
        f.addUser(2, u"b"_s, 2);
        f.addUser(3, u"c"_s, 3);
        // The last three users have no usable section: none at all, the deleted section 4, and 77,
        // which is not in the tree. They are expected to read "0|No Section" at every level.
        f.addUser(4, u"none"_s, 0);
        f.addUser(5, u"deleted"_s, 4);
        f.addUser(6, u"unknown"_s, 77);
    }
    test::ConsoleDb f{GetParam()};
};

TEST_P(Rollup, EveryUserAtEachLevel)
{
    const QString no = u"0|No Section"_s;
    struct Case {
        int level;
        QString a, b, c;
    };
    // A user goes up from the own section to the ancestor at the asked level. At level 2, c in
    // section 3 gets section 2, "A B", while a sits above that level and gets "0|No Section".
    const QList<Case> cases{
        {0, no, no, no},
        {1, u"1|A"_s, u"1|A"_s, u"1|A"_s},
        {2, no, u"2|A B"_s, u"2|A B"_s},
        {3, no, no, u"3|A B C"_s},
        {4, no, no, no},
    };
    // The levels run on one database without a reset, so each call must also overwrite old
    // targets: a goes from "1|A" back to "0|No Section" at level 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        AssignTargetLevel(f.db(), c.level);
        EXPECT_EQ(f.rows(kTargets),
                  (QStringList{u"a|"_s + c.a, u"b|"_s + c.b, u"c|"_s + c.c, u"deleted|"_s + no,
                               u"none|"_s + no, u"unknown|"_s + no}));
    }
}

TEST_P(Rollup, TheSameLevelAgainFollowsARenamedSectionAndAMovedUser)
{
    AssignTargetLevel(f.db(), 2);
    f.exec(u"UPDATE tblSectionInfo SET SectionName = 'Z' WHERE SectionID = 1"_s);
    f.exec(u"UPDATE tblUserInfo SET SectionID = 2 WHERE UserID = 1"_s);
    f.exec(u"UPDATE tblUserInfo SET SectionID = 0 WHERE UserID = 3"_s);
    AssignTargetLevel(f.db(), 2);
    EXPECT_EQ(f.rows(kTargets), (QStringList{u"a|2|Z B"_s, u"b|2|Z B"_s, u"c|0|No Section"_s,
                                             u"deleted|0|No Section"_s, u"none|0|No Section"_s,
                                             u"unknown|0|No Section"_s}));
}

TEST_P(Rollup, AFailedWriteLeavesEveryUserAsBefore)
{
    AssignTargetLevel(f.db(), 1);
    const QStringList before = f.rows(kTargets);
    for (const QString& sql :
         test::refusingTrigger(GetParam(), u"failOnC"_s, u"BEFORE UPDATE ON tblUserInfo"_s,
                               u"NEW.UserID = 3"_s, u"disk full"_s)) {
        f.exec(sql);
    }
    // The trigger refuses only user 3, so any other user already moved to level 2 must be rolled
    // back to level 1.
    EXPECT_THROW(AssignTargetLevel(f.db(), 2), DatabaseError);
    EXPECT_EQ(f.rows(kTargets), before);
    // The connection is usable afterwards.
    f.exec(test::dropTrigger(GetParam(), u"failOnC"_s, u"tblUserInfo"_s));
    AssignTargetLevel(f.db(), 2);
    EXPECT_NE(f.rows(kTargets), before);
}

class RollupEdges : public ::testing::TestWithParam<Engine> {};

TEST_P(RollupEdges, NoUsersAndACycleInADamagedTree)
{
    test::ConsoleDb f(GetParam());
    EXPECT_NO_THROW(AssignTargetLevel(f.db(), 1));
    // Sections 1 and 2 name each other as parent, so a walk that stopped only at parent 0 would
    // run forever.
    f.addSection(1, u"X"_s, 2, 2, u"X"_s);
    f.addSection(2, u"Y"_s, 1, 1, u"Y"_s);
    f.addUser(1, u"u"_s, 1);
    AssignTargetLevel(f.db(), 2);
    // The walk ends; what it finds in a damaged tree is not defined.
    EXPECT_EQ(f.rows(u"SELECT TargetLevelID FROM tblUserInfo"_s), QStringList{u"1"_s});
}

INSTANTIATE_TEST_SUITE_P(, Rollup, test::kEngines, test::engineName);
INSTANTIATE_TEST_SUITE_P(, RollupEdges, test::kEngines, test::engineName);

} // namespace
