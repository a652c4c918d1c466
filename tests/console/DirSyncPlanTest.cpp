// The directory sync's plan without a database: which sections it owns, takes over, leaves alone,
// renames, restores and marks.

#include "console/core/DirSyncPlan.h"
#include "console/core/CsvDirectory.h"

#include <gtest/gtest.h>

using namespace qmk;
using namespace qmk::console;
using namespace Qt::StringLiterals;

namespace {

SectionRow live(int id, const QString& name, int parent, int level, const QString& full)
{
    return {id, name, parent, level, full};
}

SectionRow deleted(int id)
{
    return {id, deletedSectionName(), kDeletedParent, kDeletedParent, deletedSectionName()};
}

DirectorySnapshot directory(const QList<DirectoryUser>& users,
                            const QList<DirectorySection>& sections = {})
{
    return {u"test"_s, users, sections, {}};
}

QList<int> ids(const QList<SectionRow>& rows)
{
    QList<int> out;
    for (const SectionRow& r : rows) {
        out << r.id;
    }
    return out;
}

TEST(DirSyncPlan, SectionsMadeByHandAreLeftAloneUnlessTheSyncOwnsThemAll)
{
    const SyncState state{
        {live(1, u"Sales"_s, 0, 1, u"Sales"_s), live(3, u"Old"_s, 0, 1, u"Old"_s)},
        {},
        {{1, u"alice"_s, u"Alice"_s, 1}, {2, u"bob"_s, u"Bob"_s, 1}}};
    const DirectorySnapshot d = directory({{u"BOB"_s, {}, {u"sales"_s}}});

    const SyncPlan mine = planSync(d, state, {false, 10});
    ASSERT_EQ(mine.newSections.size(), 1);
    EXPECT_EQ(mine.newSections[0], live(4, u"sales"_s, 0, 1, u"sales"_s));
    EXPECT_TRUE(mine.changedSections.isEmpty());
    ASSERT_EQ(mine.changedUsers.size(), 1); // bob, matched without case; alice stays
    EXPECT_EQ(mine.changedUsers[0].id, 2);
    EXPECT_EQ(mine.changedUsers[0].sectionId, 4);
    EXPECT_EQ(mine.counts.movedUsers, 1);

    const SyncPlan all = planSync(d, state, {true, 10});
    EXPECT_TRUE(all.newSections.isEmpty());
    EXPECT_EQ(ids(all.changedSections), (QList<int>{1, 3})); // renamed to the directory's, marked
    EXPECT_EQ(all.changedSections[1], deleted(3));
    ASSERT_EQ(all.owned.size(), 1);
    EXPECT_EQ(all.owned[0].sectionId, 1);
    ASSERT_EQ(all.changedUsers.size(), 1); // alice leaves; bob is where he belongs
    EXPECT_EQ(all.changedUsers[0].id, 1);
    EXPECT_EQ(all.changedUsers[0].sectionId, 0);
    EXPECT_EQ(all.counts.removedUsers, 1);
}

TEST(DirSyncPlan, ARenamedOuKeepsItsSectionAndASectionByHandBelowFollows)
{
    const SyncState state{
        {live(1, u"A"_s, 0, 1, u"A"_s), live(2, u"Team"_s, 1, 2, u"A Team"_s),
         live(5, u"B"_s, 1, 2, u"A B"_s)},
        {{1, u"id:K1"_s, {u"A"_s}, false}, {5, u"id:K5"_s, {u"A"_s, u"B"_s}, false}},
        {{1, u"u1"_s, u"u1"_s, 5}}};
    const SyncPlan renamed = planSync(directory({{u"u1"_s, {}, {u"Z"_s, u"B"_s}}},
                                                {{{u"Z"_s}, u"K1"_s}, {{u"Z"_s, u"B"_s}, u"K5"_s}}),
                                      state, {false, 10});
    EXPECT_TRUE(renamed.newSections.isEmpty());
    EXPECT_EQ(renamed.changedSections,
              (QList<SectionRow>{live(1, u"Z"_s, 0, 1, u"Z"_s), live(5, u"B"_s, 1, 2, u"Z B"_s),
                                 live(2, u"Team"_s, 1, 2, u"Z Team"_s)}));
    EXPECT_TRUE(renamed.changedUsers.isEmpty());

    // Gone from the directory, A keeps its row while a section made by hand is below it.
    const SyncPlan gone = planSync(directory({{u"u1"_s, {}, {}}}), state, {false, 10});
    EXPECT_EQ(gone.changedSections, (QList<SectionRow>{deleted(5)}));
    EXPECT_EQ(gone.counts.emptiedSections, 1);
    ASSERT_EQ(gone.warnings.size(), 1);
    EXPECT_TRUE(gone.warnings[0].contains(u"section 1 (A)"_s)) << gone.warnings[0].toStdString();
}

TEST(DirSyncPlan, AMarkedSectionComesBackUnlessItsRowWasTakenByHand)
{
    const OwnedSection marked{7, u"path:x"_s, {u"X"_s}, true};
    const DirectorySnapshot d = directory({{u"u1"_s, {}, {u"X"_s}}});
    const SyncPlan back = planSync(d, {{deleted(7)}, {marked}, {}}, {false, 10});
    EXPECT_EQ(back.changedSections, (QList<SectionRow>{live(7, u"X"_s, 0, 1, u"X"_s)}));
    EXPECT_TRUE(back.changes.contains(u"restored section 7: X"_s));
    ASSERT_EQ(back.newUsers.size(), 1);
    EXPECT_EQ(back.newUsers[0].sectionId, 7);

    // The tree dialog numbered a new section of its own into the marked row.
    const SyncPlan taken =
        planSync(d, {{live(7, u"Mine"_s, 0, 1, u"Mine"_s)}, {marked}, {}}, {false, 10});
    EXPECT_EQ(taken.ownedRemoved, QList<int>{7});
    EXPECT_EQ(ids(taken.newSections), QList<int>{8});
    EXPECT_TRUE(taken.changedSections.isEmpty());
}

TEST(DirSyncPlan, ShareCountsOnlyUsersTakenOutOfALiveSection)
{
    SyncState state{{live(1, u"A"_s, 0, 1, u"A"_s)}, {{1, u"path:a"_s, {u"A"_s}, false}}, {}};
    QList<DirectoryUser> users;
    for (int i = 1; i <= 20; ++i) {
        state.users << UserRow{i, u"u%1"_s.arg(i), u"u%1"_s.arg(i), i <= 10 ? 1 : 0};
        users << DirectoryUser{u"u%1"_s.arg(i), {}, {u"B"_s}};
    }
    const SyncPlan plan = planSync(directory(users), state, {false, 10});
    EXPECT_EQ(plan.usersInSections, 10);
    EXPECT_EQ(plan.usersTakenOut, 10); // the ten placed from no section do not count
    EXPECT_EQ(plan.counts.placedUsers, 10);
    EXPECT_TRUE(plan.exceedsShare(99));
    EXPECT_FALSE(plan.exceedsShare(100));
    state.users.resize(kAlwaysMovable);
    EXPECT_FALSE(planSync(directory(users), state, {false, 0}).exceedsShare(0));
}

TEST(CsvDirectory, FieldsHeaderAndErrors)
{
    const DirectorySnapshot d = parseCsvDirectory(
        "\xEF\xBB\xBFuser,section\r\n# comment\r\n\r\n\"sato, jr\",\"A/B \"\"x\"\"\",佐藤\r\n"
        "kato,,\n",
        u"f.csv"_s, u"/"_s);
    ASSERT_EQ(d.users.size(), 2);
    EXPECT_EQ(d.users[0].name, u"sato, jr"_s);
    EXPECT_EQ(d.users[0].path, (QStringList{u"A"_s, u"B \"x\""_s}));
    EXPECT_EQ(d.users[0].displayName, u"佐藤"_s);
    EXPECT_TRUE(d.users[1].path.isEmpty());
    for (const auto& [text, message] : {std::pair{"a\n", "f.csv, line 1: 1 fields"},
                                        {"a,b,c,d\n", "line 1: 4 fields"},
                                        {"ok,A\n,A\n", "line 2: no user name"},
                                        {"a,\"B\"x\n", "text after a quoted field"},
                                        {"a,B\"x\n", "a quote inside"},
                                        {"a,\xff\n", "not UTF-8"}}) {
        try {
            parseCsvDirectory(text, u"f.csv"_s, u"/"_s);
            ADD_FAILURE() << text;
        } catch (const DirectoryError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(message))) << e.message().toStdString();
        }
    }
}

} // namespace
