// qmkprice and qmkbudget against a real collection server holding the console lock.

#include "CostFixture.h"
#include "RetrieverHarness.h"
#include "shared/cost/Budgets.h"
#include "shared/cost/Money.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qmk {
namespace {

class PriceToolOn : public ::testing::TestWithParam<Engine> {};

struct Run {
    QStringList args;
    int exitCode;
    QString out; // the whole output, or a part of the error output for a failure
};

void expectRuns(const QString& program, const QList<Run>& runs)
{
    for (const Run& r : runs) {
        SCOPED_TRACE((program + u' ' + r.args.join(u' ')).toStdString());
        const test::ProcessResult got = test::runProgram(program, r.args);
        EXPECT_EQ(got.exitCode, r.exitCode) << got.err.toStdString();
        if (r.exitCode == 0) {
            EXPECT_EQ(got.out, r.out);
        } else {
            EXPECT_TRUE(got.err.contains(r.out)) << got.err.toStdString();
        }
    }
}

TEST_P(PriceToolOn, SetsListsAndDeletesPricesAndBudgetsUnderTheLock)
{
    test::TempEnv env;
    test::RetrieverProcess server(env, GetParam());
    // The office's prices are its own; the tool's come in beside them.
    test::CostOffice office(server.databasePath());
    office.addRandomRecords(200, 3);
    office.db().exec(u"DELETE FROM tblPrice"_s);
    ASSERT_TRUE(server.start());
    const QString from = u"--from"_s;
    expectRuns(
        u"qmkprice"_s,
        {
            {{u"set"_s, u"--group"_s, u"group"_s, from, u"2025-02"_s, u"--page-mono"_s, u"0.5"_s,
              u"--two-sided"_s, u"-0.05"_s},
             0,
             u"set the price of P1 (group Group), size (every size), from 2025-02\n"_s},
            {{u"set"_s, u"--printer"_s, u"P2"_s, u"--size"_s, u"A4"_s, from, u"2025-03"_s,
              u"--page-colour"_s, u"4.125"_s},
             0,
             u"set the price of P2, size A4, from 2025-03\n"_s},
            {{u"set"_s, u"--default"_s, from, u"2024-01"_s, u"--page-mono"_s, u"1"_s},
             0,
             u"set the price of *, size (every size), from 2024-01\n"_s},
            {{u"set"_s, u"--default"_s, from, u"2025-05"_s, u"--page-mono"_s, u"1.2"_s},
             0,
             u"set the price of *, size (every size), from 2025-05\n"_s},
            {{u"list"_s},
             0,
             u"printer,size,from,page mono,page colour,sheet,two-sided\n"
             "*,,2024-01,1,0,0,0\n*,,2025-05,1.2,0,0,0\n"
             "P1 (group Group),,2025-02,0.5,0,0,-0.05\nP2,A4,2025-03,0,4.125,0,0\n"_s},
            {{u"list"_s, u"--at"_s, u"2025-04"_s},
             0,
             u"printer,size,from,page mono,page colour,sheet,two-sided\n"
             "*,,2024-01,1,0,0,0\nP1 (group Group),,2025-02,0.5,0,0,-0.05\n"
             "P2,A4,2025-03,0,4.125,0,0\n"_s},
            {{u"delete"_s, u"--default"_s, from, u"2025-05"_s},
             0,
             u"deleted the price of *, size (every size), from 2025-05\n"_s},
            {{u"delete"_s, u"--default"_s, from, u"2025-05"_s}, 1, u"no price of *"_s},
            {{u"set"_s, u"--printer"_s, u"P9"_s, from, u"2025-05"_s}, 1, u"no printer \"P9\""_s},
            {{u"set"_s, u"--group"_s, u"P2"_s, from, u"2025-05"_s},
             1,
             u"no printer group \"P2\""_s},
            {{u"set"_s, u"--default"_s, from, u"2025-05"_s, u"--sheet"_s, u"1,5"_s},
             2,
             u"--sheet needs an amount"_s},
            {{u"set"_s, u"--default"_s, u"--page-mono"_s, u"1"_s}, 2, u"--from needs"_s},
            {{u"set"_s, u"--default"_s, u"--printer"_s, u"P1"_s, from, u"2025-05"_s},
             2,
             u"give one of"_s},
            {{u"rename"_s}, 2, u"name one command"_s},
        });
    expectRuns(
        u"qmkbudget"_s,
        {
            {{u"set"_s, u"--user"_s, u"USER3"_s, u"--pages"_s, u"50"_s},
             0,
             u"set the budget of user USER3\n"_s},
            {{u"set"_s, u"--section"_s, u"a"_s, u"--money"_s, u"100"_s, u"--warn"_s, u"90"_s},
             0,
             u"set the budget of section a\n"_s},
            {{u"set"_s, u"--section"_s, u"Nowhere"_s, u"--pages"_s, u"5"_s},
             1,
             u"no section \"Nowhere\""_s},
            {{u"set"_s, u"--user"_s, u"user1"_s, u"--pages"_s, u"5"_s, u"--money"_s, u"5"_s},
             2,
             u"give one of --pages"_s},
            {{u"set"_s, u"--user"_s, u"user1"_s, u"--pages"_s, u"5"_s, u"--warn"_s, u"101"_s},
             2,
             u"warning share"_s},
            {{u"delete"_s, u"--user"_s, u"user1"_s}, 1, u"no budget of user user1"_s},
        });
    // Where each stands in March, as the read side counts it.
    const QList<BudgetStanding> standings = readBudgetStandings(office.db().db(), u"2025-03"_s);
    ASSERT_EQ(standings.size(), 2);
    QString expected = u"kind,name,unit,limit,warn,month,used,percent,level\n"_s;
    for (const BudgetStanding& s : standings) {
        const bool pages = s.budget.unit == BudgetUnit::Pages;
        expected += u"%1,%2,%3,%4,%5,2025-03,%6,%7,%8\n"_s.arg(
            budgetKindName(s.budget.kind), s.budget.name, budgetUnitName(s.budget.unit),
            pages ? u"50"_s : u"100"_s, pages ? u"80"_s : u"90"_s,
            pages ? QString::number(s.used) : formatMoney(s.used, 0), QString::number(*s.percent()),
            budgetLevelName(s.level));
    }
    expectRuns(u"qmkbudget"_s, {{{u"list"_s, u"--month"_s, u"2025-03"_s}, 0, expected}});
    EXPECT_EQ(server.stop(), 0);
    expectRuns(u"qmkprice"_s, {{{u"list"_s}, 1, u"no collection server answers"_s}});
}

INSTANTIATE_TEST_SUITE_P(Engines, PriceToolOn, test::kEngines, test::engineName);

} // namespace
} // namespace qmk
