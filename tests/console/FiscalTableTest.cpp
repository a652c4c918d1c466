// The fiscal-year month tables of a section or a printer.

#include "shared/usage/FiscalTable.h"
#include "ConsoleFixture.h"
#include "console/core/SectionRollup.h"
#include "shared/usage/UsageViews.h"

#include <QMap>
#include <gtest/gtest.h>
#include <numeric>

using namespace qmk;
using namespace qmk::console;
using namespace Qt::StringLiterals;

namespace {

// Users whose pages tell them apart in any sum: A (level 1) ⊃ B (2) ⊃ C (3), D another top
// section, E a top section without users, 4 deleted.
class FiscalTables : public ::testing::TestWithParam<Engine> {
protected:
    // Builds the same data for each test: sections 1 to 3 nested, 4 deleted, 5 and 6 at the top,
    // then users and printers, then records on both sides of the fiscal year's ends.
    void SetUp() override
    {
        f.addSectionTree();
        f.addSection(5, u"D"_s, 0, 1, u"D"_s);
        f.addSection(6, u"E"_s, 0, 1, u"E"_s);
        // Each user's pages are a different power of ten, so a sum names the users in it: 110 can
        // only be users 2 and 3, and 1111111 is all seven.
        const struct {
            int id;
            int section;
            int pages;
        } users[] = {
            {1, 1, 1},                        // placed directly in A
            {2, 2, 10},                       // B
            {3, 3, 100},                      // C
            {4, 0, 1000},                     // no section
            {5, 4, 10000},                    // a deleted section
            {6, 5, 1000000}, {9, -1, 100000}, // records without a user row
        };
        // The head has parent 0 and the member names it as its parent, in the same group. The
        // third printer stands alone and takes the records of all users.
        f.addPrinter(1, u"HEAD"_s, 0, 1, u"HEAD"_s);
        f.addPrinter(2, u"MEMBER"_s, 1, 1, u"MEMBER"_s);
        f.addPrinter(3, u"SOLO"_s, 0, 3, u"SOLO"_s);
        for (const auto& u : users) {
            // A section of -1 means that no user row is added, though the records below still are,
            // which leaves user 9 with print data only.
            if (u.section >= 0) {
                f.addUser(u.id, u"user%1"_s.arg(u.id), u.section);
            }
            // With April as the start, the first three stamps fall in fiscal 2008, the next two in
            // 2009 and the last in 2010. The stamps at 23:59:59.999 check that a month includes
            // its last millisecond.
            for (const char* stamp : {"2008-04-01T00:00:00.000", "2009-01-10T09:00:00.000",
                                      "2009-03-31T23:59:59.999", "2009-04-15T12:00:00.000",
                                      "2010-01-31T23:59:59.999", "2010-04-01T00:00:00.000"}) {
                f.addRecord(u.id, 3, u"pc"_s, u.pages, u.pages, u.pages, QLatin1String(stamp));
            }
        }
        // The printer group: the head, its member, and a printer without a row; by a user of no
        // section, so that the section tables do not see them.
        f.addRecord(4, 1, u"pc"_s, 5, 5, 5, u"2009-05-02T08:00:00.000"_s);
        f.addRecord(4, 2, u"pc"_s, 7, 7, 7, u"2009-05-20T08:00:00.000"_s);
        f.addRecord(4, 2, u"pc"_s, 3, 3, 3, u"2008-05-20T08:00:00.000"_s);
        f.addRecord(4, 7, u"pc"_s, 50, 50, 50, u"2009-05-20T08:00:00.000"_s);
    }
    test::ConsoleDb f{GetParam()};
};

// The grid as lines "label|this|last", rows 0 to 13.
QStringList lines(const FiscalCells& c)
{
    // The cells are indexed by column first, then row: column 0 holds the labels, row 0 the
    // headings and row 13 the totals.
    QStringList out;
    for (int row = 0; row < kFiscalRows; ++row) {
        out << c[0][row] + u'|' + c[1][row] + u'|' + c[2][row];
    }
    return out;
}

// The expected grid: the month labels from the start month, " 0 " except in the rows given
// (month -> this year, last year), and the totals.
QStringList expected(int startMonth, const QMap<int, std::pair<int, int>>& months)
{
    QStringList out{u"|今年度枚数|前年度枚数"_s};
    int thisTotal = 0, lastTotal = 0;
    for (int i = 0; i < 12; ++i) {
        // Wraps past December: for start month 4 and i = 9 this is (3 + 9) % 12 + 1 = 1, January.
        const int month = (startMonth - 1 + i) % 12 + 1;
        // A month that is not in the map gives a pair of zeros, so a case lists only the months
        // with pages.
        const auto [now, before] = months.value(month);
        thisTotal += now;
        lastTotal += before;
        out << u"%1月| %2 | %3 "_s.arg(month).arg(now).arg(before);
    }
    out << u"累計| %1 | %2 "_s.arg(thisTotal).arg(lastTotal);
    return out;
}

TEST_P(FiscalTables, MonthsOfSectionsAndPrinters)
{
    // The id is a section's or a printer's, as the section flag says. The year is the one in which
    // the fiscal year starts.
    struct Case {
        const char* name;
        bool section;
        int id, year, start;
        QMap<int, std::pair<int, int>> months;
    };
    // For start month 12, fiscal 2009 runs from December 2009 to November 2010. Its April is
    // therefore April 2010, set against April 2009, and its March 2010 is empty against the
    // records of March 2009. The group head's May is 5 + 7 = 12 pages against the member's 3 a
    // year before.
    const QList<Case> cases{
        // April to December in 2009 against 2008, January to March in 2010 against 2009.
        {"top-level section counts every depth, FY2009 from April",
         true,
         1,
         2009,
         4,
         {{4, {111, 111}}, {1, {111, 111}}, {3, {0, 111}}}},
        {"second-level section: users placed directly in the parent not counted",
         true,
         2,
         2009,
         4,
         {{4, {110, 110}}, {1, {110, 110}}, {3, {0, 110}}}},
        {"third-level section",
         true,
         3,
         2009,
         4,
         {{4, {100, 100}}, {1, {100, 100}}, {3, {0, 100}}}},
        {"start month 1: the calendar year against the one before",
         true,
         1,
         2009,
         1,
         {{1, {111, 0}}, {3, {111, 0}}, {4, {111, 111}}}},
        {"another top-level section, FY2010",
         true,
         5,
         2010,
         4,
         {{4, {1000000, 1000000}}, {1, {0, 1000000}}}},
        {"section without users", true, 6, 2009, 4, {}},
        {"deleted section", true, 4, 2009, 4, {}},
        {"group head counts its members", false, 1, 2009, 4, {{5, {12, 3}}}},
        {"printer without a row counts its own records", false, 7, 2009, 4, {{5, {50, 0}}}},
        {"printer of all users, start month 12",
         false,
         3,
         2009,
         12,
         {{1, {1111111, 1111111}}, {3, {0, 1111111}}, {4, {1111111, 1111111}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FiscalTable t = c.section ? sectionFiscalTable(f.db(), c.id, c.year, c.start)
                                        : printerFiscalTable(f.db(), c.id, c.year, c.start);
        EXPECT_EQ(lines(fiscalCells(t)), expected(c.start, c.months));
    }
}

// The colour pages of each month from the records that tell their colour: a month whose records
// tell none has none (not 0), a month told 0 has 0.
TEST_P(FiscalTables, ColourOfTheMonthsThatTellIt)
{
    using Told = test::ConsoleDb::Told;
    f.addRecord(3, 2, u"pc"_s, 8, 8, 8, u"2009-06-10T08:00:00.000"_s, Told{4, u"A4"_s});
    f.addRecord(3, 2, u"pc"_s, 6, 6, 6, u"2009-06-11T08:00:00.000"_s, Told{{}, u"A3"_s});
    f.addRecord(2, 3, u"pc"_s, 5, 5, 5, u"2008-07-01T00:00:00.000"_s, Told{0, QString()});
    f.addRecord(2, 3, u"pc"_s, 9, 9, 9, u"2009-08-01T00:00:00.000"_s, Told{{}, u"A4"_s});
    f.addRecord(9, 1, u"pc"_s, 2, 2, 2, u"2009-09-01T00:00:00.000"_s, Told{2, u"A4"_s});
    // Months by their row (0 = April) -> colour pages.
    const auto months = [](const QMap<int, qint64>& told) {
        QList<std::optional<qint64>> out(12);
        for (auto it = told.cbegin(); it != told.cend(); ++it) {
            out[it.key()] = it.value();
        }
        return out;
    };
    const struct {
        const char* name;
        bool section;
        int id;
        QMap<int, qint64> now, before;
    } cases[] = {
        {"a top section: June told, July a year before told 0", true, 1, {{2, 4}}, {{3, 0}}},
        {"the section of June's user", true, 3, {{2, 4}}, {}},
        {"a section whose records tell nothing", true, 5, {}, {}},
        {"a group head: its member's June and a record without a user row",
         false,
         1,
         {{2, 4}, {5, 2}},
         {}},
        {"a printer: August not told, July a year before told 0", false, 3, {}, {{3, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FiscalTable t = c.section
                                  ? sectionFiscalTable(f.db(), c.id, 2009, 4, FiscalColor::Read)
                                  : printerFiscalTable(f.db(), c.id, 2009, 4, FiscalColor::Read);
        EXPECT_EQ(t.thisColor, months(c.now));
        EXPECT_EQ(t.lastColor, months(c.before));
        const auto total = [](const QMap<int, qint64>& m) {
            return m.isEmpty()
                       ? std::nullopt
                       : std::optional<qint64>(std::accumulate(m.cbegin(), m.cend(), qint64(0)));
        };
        EXPECT_EQ(t.thisColorTotal(), total(c.now));
        EXPECT_EQ(t.lastColorTotal(), total(c.before));
    }
    // The console's tables, which show no colour, do not read it.
    EXPECT_EQ(printerFiscalTable(f.db(), 1, 2009, 4).thisColor, months({}));
    EXPECT_EQ(sectionFiscalTable(f.db(), 1, 2009, 4).thisColorTotal(), std::nullopt);
}

TEST_P(FiscalTables, SectionTableLeavesTheUsersTargetsAsTheyWere)
{
    // The users rolled up to another level: the table of a level-2 section still counts B and C,
    // and the users' targets stay at level 3.
    AssignTargetLevel(f.db(), 3);
    const QString targets = u"SELECT UserID, TargetLevelID FROM tblUserInfo"_s;
    const QStringList before = f.rows(targets);
    EXPECT_EQ(before, (QStringList{u"1|0"_s, u"2|0"_s, u"3|3"_s, u"4|0"_s, u"5|0"_s, u"6|0"_s}));
    EXPECT_EQ(sectionFiscalTable(f.db(), 2, 2009, 4).thisYear[0], 110);
    EXPECT_EQ(f.rows(targets), before);
    // A section without a row is taken as level 1 and matches nobody.
    EXPECT_EQ(sectionLevel(f.db(), 77), 1);
    EXPECT_EQ(sectionFiscalTable(f.db(), 77, 2009, 4).thisTotal(), 0);
}

TEST_P(FiscalTables, SectionTableFollowsUsersAndRecords)
{
    // Each change, then the pages of April 2009 in the tables of sections A and D.
    const struct {
        const char* name;
        QString sql;
        qint64 a, d;
    } steps[] = {
        {"as set up", {}, 111, 1000000},
        {"C moved from A to D", u"UPDATE tblUserInfo SET SectionID = 5 WHERE UserID = 3"_s, 11,
         1000100},
        {"a user row for records without one",
         u"INSERT INTO tblUserInfo (UserID, UserName,"
         " SectionID) VALUES (9, 'user9', 5)"_s,
         11, 1100100},
        {"a user row removed", u"DELETE FROM tblUserInfo WHERE UserID = 6"_s, 11, 100100},
        {"a record removed",
         u"DELETE FROM tblPrintingData WHERE UserID = 2"
         " AND dbDateTime LIKE '2009-04%'"_s,
         1, 100100},
        {"a user renumbered", u"UPDATE tblUserInfo SET UserID = 7 WHERE UserID = 9"_s, 1, 100},
    };
    // The steps build on each other, so their order matters. Removing user 6's row takes 1000000
    // pages from D although the records stay, and renumbering user 9 to 7 takes 100000, because
    // the records still carry 9 and no longer match a user row.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (!step.sql.isEmpty()) {
            f.exec(step.sql);
        }
        // The month totals must stay exact both when user rows change and when a record goes.
        EXPECT_EQ(f.totalsMismatches(), QStringList());
        // Index 0 is the start month, so this is April 2009.
        EXPECT_EQ(sectionFiscalTable(f.db(), 1, 2009, 4).thisYear[0], step.a);
        EXPECT_EQ(sectionFiscalTable(f.db(), 5, 2009, 4).thisYear[0], step.d);
    }
}

TEST_P(FiscalTables, ListsOfferLiveSectionsAndNoGroupMembers)
{
    const auto sections = sectionChoices(f.db());
    ASSERT_TRUE(sections.has_value());
    // The deleted section 4 is left out, and the names are the full paths, so that B reads "A B".
    EXPECT_EQ(*sections,
              (QList<std::pair<int, QString>>{
                  {1, u"A"_s}, {2, u"A B"_s}, {3, u"A B C"_s}, {5, u"D"_s}, {6, u"E"_s}}));
    // Printer 2 is missing because it counts under its head, and printer 7 because it has records
    // but no row.
    EXPECT_EQ(printerChoices(f.db()),
              (QList<std::pair<int, QString>>{{1, u"HEAD"_s}, {3, u"SOLO"_s}}));
    // A failed read gives no value, which keeps it apart from an empty list of sections. The table
    // is gone afterwards, so this comes last.
    f.exec(u"DROP TABLE tblSectionInfo"_s);
    EXPECT_FALSE(sectionChoices(f.db()).has_value());
}

TEST(FiscalTable, YearChangeAndNumbers)
{
    const struct {
        qint64 now, before;
        const char* text;
    } changes[] = {
        {110, 100, "前年度比 (4月–3月): +10.0 %"},
        {90, 100, "前年度比 (4月–3月): -10.0 %"},
        {100, 100, "前年度比 (4月–3月): 0.0 %"},
        {5, 0, "前年度比 (4月–3月): ― (前年度の枚数が 0)"},
        {0, 0, "前年度比 (4月–3月): ― (前年度の枚数が 0)"},
    };
    for (const auto& c : changes) {
        FiscalTable t;
        // The two values are put in different months on purpose: the text compares the sums of the
        // year, 110 against 100 giving +10.0 %, not month with month. A previous year of 0 gives a
        // dash, as there is nothing to divide by.
        t.thisYear[0] = c.now;
        t.lastYear[5] = c.before;
        EXPECT_EQ(yearChangeText(t), QString::fromUtf8(c.text)) << c.now << " " << c.before;
    }
    // Text that is not a number, or is empty, gives the fallback passed as the second argument.
    EXPECT_EQ(fiscalNumber(u"2009"_s, 2004), 2009);
    EXPECT_EQ(fiscalNumber(u"x"_s, 2004), 2004);
    EXPECT_EQ(fiscalNumber(QString(), 4), 4);
}

// A year under way compares the months that have ended with the same months a year before; the
// months ahead are marked, and a month ahead that holds records (a client's clock ahead) shows
// and counts them.
TEST(FiscalTable, YearUnderWayComparesTheSameMonths)
{
    FiscalTable t;
    t.year = 2025;
    t.startMonth = 4;
    t.thisYear = {10, 10, 10, 10, 10, 10, 10, 10, 5, 0, 0, 7}; // December 2025 under way; March
                                                               // ahead of time
    t.lastYear = {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
    const struct {
        QDate today;
        int begun, complete;
        const char* text;
    } cases[] = {
        {QDate(2025, 12, 15), 9, 8, "前年度比 (4月–11月): +25.0 %"},
        {QDate(2025, 4, 1), 1, 0, "前年度比: ― (終わった月がまだありません)"},
        {QDate(2025, 5, 31), 2, 1, "前年度比 (4月–4月): +25.0 %"},
        {QDate(2026, 4, 1), 12, 12, "前年度比 (4月–3月): -4.2 %"},
        {QDate(2024, 12, 1), 0, 0, "前年度比: ― (終わった月がまだありません)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.today.toString(Qt::ISODate).toStdString());
        setMonthsAsOf(t, c.today);
        EXPECT_EQ(t.begunMonths, c.begun);
        EXPECT_EQ(t.completeMonths, c.complete);
        EXPECT_EQ(yearChangeText(t), QString::fromUtf8(c.text));
        const FiscalCells cells = fiscalCells(t);
        for (int row = 1; row <= 12; ++row) {
            const bool marked = row > c.begun && t.thisYear[row - 1] == 0;
            EXPECT_EQ(cells[1][row] == notBegunText(), marked) << row;
            EXPECT_EQ(cells[1][row], marked ? notBegunText() : countText(t.thisYear[row - 1]))
                << row;
            EXPECT_EQ(cells[2][row], countText(8)) << row;
        }
        EXPECT_EQ(cells[1][kTotalsRow], countText(92));
    }
    EXPECT_EQ(fiscalYearOf(QDate(2026, 3, 31), 4), 2025);
    EXPECT_EQ(fiscalYearOf(QDate(2026, 4, 1), 4), 2026);
    EXPECT_EQ(fiscalYearOf(QDate(2026, 1, 1), 1), 2026);
}

INSTANTIATE_TEST_SUITE_P(, FiscalTables, test::kEngines, test::engineName);

} // namespace
