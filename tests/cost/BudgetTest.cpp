// Budgets: where each stands against its limit and warning share, a section's counting its
// sub-sections, and the budgets that concern a user.

#include "CostFixture.h"
#include "shared/cost/Budgets.h"
#include "shared/cost/Money.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qmk {
namespace {

TEST(Budget, WarnsAtTheShareAndIsPassedAboveTheLimit)
{
    struct Case {
        qint64 used, limit;
        int warn;
        BudgetLevel level;
    } cases[] = {
        {79, 100, 80, BudgetLevel::Within},    {80, 100, 80, BudgetLevel::Warning},
        {100, 100, 80, BudgetLevel::Warning},  {101, 100, 80, BudgetLevel::Over},
        {7, 9, 80, BudgetLevel::Within},       {8, 9, 80, BudgetLevel::Warning},
        {0, 0, 80, BudgetLevel::Within},       {1, 0, 80, BudgetLevel::Over},
        {100, 100, 100, BudgetLevel::Warning}, {5, 100, 0, BudgetLevel::Warning},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(budgetLevel(c.used, c.limit, c.warn), c.level)
            << c.used << "/" << c.limit << " at " << c.warn;
    }
}

class BudgetsOn : public ::testing::TestWithParam<Engine> {};

TEST_P(BudgetsOn, ASectionCountsItsSubSectionsAndAUserSeesTheirOwnAndTheirSections)
{
    test::CostOffice office(GetParam());
    office.addRandomRecords(300, 11);
    const QSqlDatabase db = office.db().db();
    const QString month = u"2025-03"_s;
    // What each user printed and cost in March, record by record.
    QHash<int, qint64> pages, cost;
    for (const test::CostRecord& r : office.records()) {
        if (r.stamp.startsWith(month)) {
            pages[r.user] += r.pages;
            cost[r.user] += office.costOf(r);
        }
    }
    writeBudget(db, {BudgetKind::User, 3, BudgetUnit::Pages, 50, 80});
    writeBudget(db, {BudgetKind::Section, 1, BudgetUnit::Money, *parseMoney(u"100"_s), 90});
    writeBudget(db, {BudgetKind::Section, 2, BudgetUnit::Pages, 1000, 80});
    writeBudget(db, {BudgetKind::Section, 5, BudgetUnit::Pages, 10, 80});
    writeBudget(db, {BudgetKind::Section, 5, BudgetUnit::Pages, 20, 70}); // replaces
    const QList<BudgetStanding> all = readBudgetStandings(db, month);
    ASSERT_EQ(all.size(), 4);
    // Users first, then sections by name: A (users 1 to 4), B (2 to 4), D (6).
    EXPECT_EQ(all[0].budget.name, u"user3"_s);
    EXPECT_EQ(all[0].used, pages.value(3));
    EXPECT_EQ(all[1].budget.name, u"A"_s);
    EXPECT_EQ(all[1].used, cost.value(1) + cost.value(2) + cost.value(3) + cost.value(4));
    EXPECT_EQ(all[2].budget.name, u"A B"_s);
    EXPECT_EQ(all[2].used, pages.value(2) + pages.value(3) + pages.value(4));
    EXPECT_EQ(all[3].budget.name, u"D"_s);
    EXPECT_EQ(all[3].budget.limit, 20);
    EXPECT_EQ(all[3].used, pages.value(6));
    for (const BudgetStanding& s : all) {
        EXPECT_EQ(s.level, budgetLevel(s.used, s.budget.limit, s.budget.warnPercent));
    }
    // User 3, in C below B below A: their own, then B's, then A's.
    const QList<BudgetStanding> mine = userBudgetStandings(db, 3, month);
    ASSERT_EQ(mine.size(), 3);
    EXPECT_EQ(mine[0].budget.kind, BudgetKind::User);
    EXPECT_EQ(mine[1].budget.keyId, 2);
    EXPECT_EQ(mine[1].used, all[2].used);
    EXPECT_EQ(mine[2].budget.keyId, 1);
    EXPECT_EQ(mine[2].used, all[1].used);
    // User 5 is in a deleted section: no section's budget concerns them.
    EXPECT_TRUE(userBudgetStandings(db, 5, month).isEmpty());
    EXPECT_TRUE(deleteBudget(db, BudgetKind::Section, 5));
    EXPECT_FALSE(deleteBudget(db, BudgetKind::Section, 5));
    EXPECT_EQ(readBudgets(db).size(), 3);
}

INSTANTIATE_TEST_SUITE_P(Engines, BudgetsOn, test::kEngines, test::engineName);

} // namespace
} // namespace qmk
