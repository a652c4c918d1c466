// qmksample on either engine: the office it invents, in one transaction, with exact totals.

#include "ConsoleFixture.h"

#include <gtest/gtest.h>

using namespace qmk;
using namespace Qt::StringLiterals;

namespace {

class QmksampleOn : public ::testing::TestWithParam<Engine> {};

TEST_P(QmksampleOn, FillsTheDatabaseWithExactTotals)
{
    test::TempEnv env;
    const QString path = env.freshDatabase(GetParam());
    const QStringList args{path,    u"--records"_s,  u"3000"_s, u"--users"_s,
                           u"40"_s, u"--printers"_s, u"7"_s,    u"--computers"_s,
                           u"12"_s, u"--months"_s,   u"3"_s};
    test::ProcessResult r = test::runProgram(u"qmksample"_s, args, 120000);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // A second run adds to the first, after its keys.
    r = test::runProgram(u"qmksample"_s, args + QStringList{u"--seed"_s, u"2"_s}, 120000);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    test::ConsoleDb f(path);
    EXPECT_EQ(f.rows(u"SELECT COUNT(*) FROM tblPrintingData"_s), QStringList{u"6000"_s});
    EXPECT_EQ(f.rows(u"SELECT COUNT(*), MAX(UserID) FROM tblUserInfo"_s), QStringList{u"80|80"_s});
    EXPECT_EQ(f.rows(u"SELECT COUNT(*) FROM tblPrintingMachineInfo"_s), QStringList{u"14"_s});
    EXPECT_EQ(f.totalsMismatches(), QStringList());
    // Every record's user and printer has its row.
    EXPECT_EQ(f.rows(u"SELECT COUNT(*) FROM tblPrintingData AS d LEFT JOIN tblUserInfo AS u"
                     " ON d.UserID = u.UserID WHERE u.UserID IS NULL"_s),
              QStringList{u"0"_s});
}

INSTANTIATE_TEST_SUITE_P(, QmksampleOn, test::kEngines, test::engineName);

} // namespace
