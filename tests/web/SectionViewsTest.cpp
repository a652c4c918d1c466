// The administrators' section views, read without writing, against the console's, which roll
// every user up to the level in the users' rows first; the section fiscal tables write nothing.

#include "web/core/SectionViews.h"
#include "ConsoleFixture.h"
#include "console/core/SectionRollup.h"
#include "shared/usage/FiscalTable.h"
#include "shared/usage/SectionTargets.h"

#include <gtest/gtest.h>

using namespace qmk;
using namespace qmk::console;
using namespace Qt::StringLiterals;

namespace {

QStringList joined(const ViewRows& rows, qsizetype columns = -1)
{
    QStringList out;
    for (const QVariantList& row : rows) {
        QStringList cells;
        for (const QVariant& v : row.mid(0, columns)) {
            cells << v.toString();
        }
        out << cells.join(u'|');
    }
    return out;
}

// A (1) ⊃ B (2) ⊃ C (3) with a second child B2 (7) of A, D another top section, E (6) a top
// section without users, 4 deleted; users in each, in none, in the deleted one, in an unknown
// one, and records without a user row; printers: one alone, a group head with a member.
class ReadOnlySections : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        f.addSectionTree();
        f.addSection(5, u"D"_s, 0, 1, u"D"_s);
        f.addSection(6, u"E"_s, 0, 1, u"E"_s);
        f.addSection(7, u"B2"_s, 1, 2, u"A B2"_s);
        const int sections[] = {1, 2, 3, 0, 4, 77, 5, 7};
        for (int i = 0; i < 8; ++i) {
            f.addUser(i + 1, u"user%1"_s.arg(i + 1), sections[i]);
        }
        f.addPrinter(1, u"SOLO"_s, 0, 1, u"SOLO"_s);
        f.addPrinter(2, u"HEAD"_s, 0, 2, u"GROUP"_s);
        f.addPrinter(3, u"MEMBER"_s, 2, 2, u"GROUP"_s);
        int n = 0;
        for (const int user : {1, 2, 3, 4, 5, 6, 7, 8, 99}) {
            for (const char* stamp : {"2024-05-01T00:00:00.000", "2025-02-28T23:59:59.999",
                                      "2025-03-10T09:00:00.000", "2025-04-01T00:00:00.000"}) {
                ++n;
                f.addRecord(user, n % 3 + 1, u"pc"_s, user * 10 + n % 7, user * 5, user * 7,
                            QLatin1String(stamp));
            }
        }
    }
    QStringList userRows() const
    {
        return f.rows(u"SELECT UserID, TargetLevelID, TargetLevelName FROM tblUserInfo"_s);
    }
    test::ConsoleDb f{GetParam()};
};

TEST_P(ReadOnlySections, ViewsAtEveryLevelEqualTheConsolesAndWriteNothing)
{
    AssignTargetLevel(f.db(), 2); // the users' rows hold another level's targets meanwhile
    const QStringList before = userRows();
    // "All data" as of a fixed now: up to a year ahead of it.
    const QDateTime now(QDate(2026, 5, 20), QTime(12, 0));
    const QList<Period> periods{
        test::kMarch2025,
        {QDateTime(QDate(2025, 2, 1), QTime(0, 0)), QDateTime(QDate(2025, 5, 1), QTime(0, 0))},
        {QDateTime(QDate(2001, 1, 1), QTime(0, 0)), now.addYears(1)},
    };
    for (const UsageView view : {UsageView::Sections, UsageView::PrinterSections}) {
        for (const int printer : {1, 2}) {
            for (int level = 0; level <= 4; ++level) {
                for (const Period& period : periods) {
                    SCOPED_TRACE(testing::Message()
                                 << int(view) << " printer " << printer << " level " << level
                                 << " from " << period.start.toString().toStdString());
                    const QStringList got =
                        joined(web::readSectionView(f.db(), view, period, level, printer));
                    EXPECT_EQ(userRows(), before);
                    AssignTargetLevel(f.db(), level);
                    EXPECT_EQ(got, joined(readUsageView(f.db(), view, period, printer)));
                    AssignTargetLevel(f.db(), 2);
                }
            }
        }
    }
    AssignTargetLevel(f.db(), 2);
    EXPECT_EQ(joined(web::readSectionView(f.db(), UsageView::Sections, test::kMarch2025, 2), 4),
              (QStringList{u"|990|693|30"_s, u"A B|54|35|35.2"_s, u"A B2|83|56|32.5"_s,
                           u"No Section|247|161|34.8"_s}));
}

TEST_P(ReadOnlySections, FiscalTablesSumTheSectionsBelowAndWriteNothing)
{
    AssignTargetLevel(f.db(), 3);
    const QStringList before = userRows();
    // A counts its own user (36 pages in the year) and those of B (71), C (99) and B2 (246).
    EXPECT_EQ(sectionFiscalTable(f.db(), 1, 2024, 4).thisTotal(), 36 + 71 + 99 + 246);
    EXPECT_EQ(sectionFiscalTable(f.db(), 6, 2024, 4).thisTotal(), 0);
    EXPECT_EQ(userRows(), before);
}

INSTANTIATE_TEST_SUITE_P(, ReadOnlySections, test::kEngines, test::engineName);

} // namespace
