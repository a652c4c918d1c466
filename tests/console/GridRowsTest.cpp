// The rows of the usage grids against a fixture database: names narrowed literally and without
// ASCII case, sorting as the views group, the totals row with the paper saved, and the job list's
// filter in its statement, paged by key across records of one time stamp.

#include "shared/usage/GridRows.h"
#include "ConsoleFixture.h"
#include "console/core/SectionRollup.h"
#include "shared/Settings.h"
#include "shared/usage/JobList.h"

#include <gtest/gtest.h>

using namespace qmk;
using namespace Qt::StringLiterals;

namespace {

const Period kMarch = test::kMarch2025;

// Users whose names hold the filter's metacharacters, names that differ only in case, and a
// record whose user has no row.
class Grids : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QStringList names{u"a%b"_s, u"a_b"_s, u"o'neil"_s, u"back\\slash"_s, u"Alice"_s,
                                u"bob"_s, u"axb"_s, u"ALICE2"_s, u"say \"hi\""_s};
        for (int i = 0; i < names.size(); ++i) {
            f.addUser(i + 1, names[i]);
        }
        f.addPrinter(1, u"P%1"_s, 0, 0, u"P%1"_s);
        f.addPrinter(2, u"Laser"_s, 0, 0, u"Laser"_s);
        // pages = 3, 20, 100, ... so that text order and number order differ.
        const int pages[] = {3, 20, 100, 7, 1000, 5, 40, 9, 2};
        for (int i = 0; i < names.size(); ++i) {
            f.addRecord(i + 1, 1 + i % 2, u"pc%1"_s.arg(i), pages[i], pages[i], pages[i] / 2,
                        u"2025-03-10T09:00:00.000"_s);
        }
        f.addRecord(99, 2, u"pcx"_s, 8, 8, 8, u"2025-03-11T09:00:00.000"_s);
    }

    GridRows users() const
    {
        GridRows rows(UsageView::Users);
        rows.setRows(readUsageView(f.db(), UsageView::Users, kMarch));
        return rows;
    }

    static QStringList names(const GridRows& rows, int column = 0)
    {
        QStringList out;
        for (const QVariantList& row : rows.shown()) {
            out << row.value(column).toString();
        }
        return out;
    }

    test::ConsoleDb f;
};

TEST_F(Grids, FilterMatchesLiterallyAndWithoutAsciiCase)
{
    const struct {
        QString text;
        QStringList names;
    } cases[] = {
        {u"%"_s, {u"a%b"_s}},
        {u"_"_s, {u"a_b"_s}},
        {u"'"_s, {u"o'neil"_s}},
        {u"\\"_s, {u"back\\slash"_s}},
        {u"\""_s, {u"say \"hi\""_s}},
        {u"ALI"_s, {u"Alice"_s, u"ALICE2"_s}},
        {u"a?b"_s, {}},
        {QString(), {}}, // every row: checked by its count below
    };
    GridRows rows = users();
    for (const auto& c : cases) {
        rows.setFilter(c.text);
        if (c.text.isEmpty()) {
            EXPECT_EQ(rows.shown().size(), 10);
            continue;
        }
        EXPECT_EQ(names(rows), c.names) << c.text.toStdString();
    }
}

TEST_F(Grids, SortsNumbersAsNumbersAndNamesAsTheViewsGroupThem)
{
    GridRows rows = users();
    rows.sortBy(0, Qt::AscendingOrder);
    // The user without a row (null name) first; names without ASCII case.
    EXPECT_EQ(names(rows),
              (QStringList{u""_s, u"a%b"_s, u"a_b"_s, u"Alice"_s, u"ALICE2"_s, u"axb"_s,
                           u"back\\slash"_s, u"bob"_s, u"o'neil"_s, u"say \"hi\""_s}));
    rows.sortBy(1, Qt::DescendingOrder);
    EXPECT_EQ(names(rows, 1), (QStringList{u"1000"_s, u"100"_s, u"40"_s, u"20"_s, u"9"_s, u"8"_s,
                                           u"7"_s, u"5"_s, u"3"_s, u"2"_s}));
    // A filter keeps the order; the statement's order comes back with column -1.
    rows.setFilter(u"a"_s);
    EXPECT_EQ(names(rows, 1).first(), u"1000"_s);
    rows.sortBy(-1, Qt::AscendingOrder);
    rows.setFilter(QString());
    EXPECT_EQ(rows.shown(), users().shown());
}

TEST_F(Grids, TotalsRowOfTheRowsShownWithThePaperSaved)
{
    GridRows rows(UsageView::Users, PaperConstants{4.0, 2.0});
    rows.setRows(readUsageView(f.db(), UsageView::Users, kMarch));
    rows.setFilter(u"ali"_s); // Alice 1000 pages 500 sheets, ALICE2 9 pages 4 sheets
    const QVariantList totals = rows.totals(u"合計"_s);
    ASSERT_EQ(totals.size(), gridColumns(UsageView::Users).count);
    EXPECT_EQ(totals.mid(0, 4), (QVariantList{u"合計"_s, 1009, 1009, 504}));
    EXPECT_DOUBLE_EQ(totals[4].toDouble(), 50.0);
    EXPECT_EQ(totals[5].toLongLong(), 505);              // sheets saved: pages - sheets
    EXPECT_DOUBLE_EQ(totals[6].toDouble(), 505 * 0.004); // kg of paper
    EXPECT_DOUBLE_EQ(totals[7].toDouble(), 505 * 0.008); // kg of CO2
    EXPECT_EQ(cellText(totals[1], CellKind::Count, true), u"1,009"_s);
    EXPECT_EQ(cellText(totals[1], CellKind::Count, false), u"1009"_s);
    EXPECT_EQ(cellText(totals[7], CellKind::Weight, true), u"4.04"_s);
    EXPECT_EQ(cellText(QVariant(), CellKind::Rate, true), QString());
}

// The saving told apart (several pages on a side: pages - sides; both sides: sides - sheets) in
// every view, rows and totals; the colour beside the pages, empty where no record tells it.
TEST(GridSavings, ApartBesideTheTotalAndColourBesideThePages)
{
    test::ConsoleDb f;
    f.addSectionTree();
    f.addUser(1, u"ann"_s, 1);
    f.addUser(2, u"ben"_s, 2);
    f.addPrinter(1, u"P"_s, 0, 0, u"P"_s);
    // 8 pages two to a side on both sides: 4 sides, 2 sheets; 3 of its pages in colour.
    f.addRecord(1, 1, u"pc1"_s, 8, 4, 2, u"2025-03-10T09:00:00.000"_s, {3, u"A4"_s});
    // 5 pages on both sides of 3 sheets, its colour not told.
    f.addRecord(1, 1, u"pc1"_s, 5, 5, 3, u"2025-03-11T09:00:00.000"_s, {std::nullopt, u"A3"_s});
    // A record of the first version: 4 pages four to a side, one side.
    f.addRecord(2, 1, u"pc2"_s, 4, 1, 1, u"2025-03-12T09:00:00.000"_s);
    console::AssignTargetLevel(f.db(), 2);

    struct Case {
        UsageView view;
        QStringList rows; // name, pages, colour, colour told; saved, by pages per side, by sides
        QString totals;
    };
    const QList<Case> cases{
        {UsageView::Users, {u"ann|13|3|8|8|4|4"_s, u"ben|4||0|3|3|0"_s}, u"合計|17|3|8|11|7|4"_s},
        {UsageView::Printers, {u"P|17|3|8|11|7|4"_s}, u"合計|17|3|8|11|7|4"_s},
        {UsageView::Sections,
         {u"A B|4||0|3|3|0"_s, u"No Section|13|3|8|8|4|4"_s},
         u"合計|17|3|8|11|7|4"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.view));
        const ViewColumns v = viewColumns(c.view);
        const GridColumns g = gridColumns(c.view);
        const auto cells = [&](const QVariantList& row) {
            QStringList out;
            for (int column : {g.of(v.name), g.of(v.pages), g.of(v.color), g.of(v.colorTold),
                               g.savings, g.split, g.split + 1}) {
                out << cellText(row.value(column), cellKinds(c.view).value(column), false);
            }
            return out.join(u'|');
        };
        GridRows rows(c.view);
        rows.setRows(readUsageView(f.db(), c.view, kMarch));
        QStringList got;
        for (const QVariantList& row : rows.shown()) {
            got << cells(row);
        }
        got.sort();
        EXPECT_EQ(got, c.rows);
        EXPECT_EQ(cells(rows.totals(u"合計"_s)), c.totals);
        // Shown: the colour right after the pages, the parts right after the saving.
        const QList<int> order = shownOrder(c.view);
        EXPECT_EQ(order.indexOf(g.of(v.color)), order.indexOf(g.of(v.pages)) + 1);
        EXPECT_EQ(order.indexOf(g.split), order.indexOf(g.savings) + 1);
        EXPECT_EQ(order.indexOf(g.split + 1), order.indexOf(g.savings) + 2);
        QList<int> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted.size(), g.count);
        EXPECT_EQ(sorted.back(), g.count - 1);
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    }
    // The job list: each job's colour (none when not told) and paper.
    GridRows jobs(UsageView::Jobs);
    jobs.setRows(readJobPage(f.db(), kMarch, std::nullopt, 10).rows);
    const GridColumns g = gridColumns(UsageView::Jobs);
    const ViewColumns v = viewColumns(UsageView::Jobs);
    QStringList got;
    for (const QVariantList& row : jobs.shown()) {
        got << QStringList{row.value(g.of(v.color)).toString(), row.value(g.of(v.paper)).toString(),
                           row.value(g.split).toString(), row.value(g.split + 1).toString()}
                   .join(u'|');
    }
    EXPECT_EQ(got, (QStringList{u"||3|0"_s, u"|A3|0|2"_s, u"3|A4|4|2"_s}));
    EXPECT_TRUE(jobs.shown().at(0).value(g.of(v.color)).isNull());
    EXPECT_EQ(jobs.totals(u"合計"_s).value(g.of(v.color)).toInt(), 3);
}

TEST(PaperConstants, SettingsOrTheDefaults)
{
    test::TempEnv env;
    TdmRegistryCtl reg;
    EXPECT_DOUBLE_EQ(readPaperConstants(reg).gramsPerSheet, 5.0);
    EXPECT_DOUBLE_EQ(readPaperConstants(reg).co2KgPerPaperKg, 0.942);
    reg.write(settings::PaperSheetMilligrams, 4370); // A4 at 70 g/m²
    reg.write(settings::PaperCo2GramsPerKg, 1300);
    EXPECT_DOUBLE_EQ(readPaperConstants(reg).gramsPerSheet, 4.37);
    EXPECT_DOUBLE_EQ(readPaperConstants(reg).co2KgPerPaperKg, 1.3);
    reg.write(settings::PaperCo2GramsPerKg, -5);
    EXPECT_DOUBLE_EQ(readPaperConstants(reg).co2KgPerPaperKg, 0.942);
}

// Every page of the filtered job list, two records a page.
QStringList filteredJobs(const QSqlDatabase& db, const QString& filter)
{
    QStringList out;
    std::optional<JobKey> key;
    JobPage page;
    do {
        page = readJobPage(db, kMarch, key, 2, filter);
        EXPECT_LE(page.rows.size(), 2);
        for (const QVariantList& row : page.rows) {
            out << row.value(0).toString() + u'|' + row.value(2).toString();
        }
        key = page.last;
    } while (page.more);
    return out;
}

TEST_F(Grids, JobFilterInTheStatementPagesByKeyAcrossEqualStamps)
{
    // Nine records of one stamp: pages of two fall among them. Newest first, then by row. "A"
    // is in user names and in the printer "Laser" (the odd records).
    EXPECT_EQ(filteredJobs(f.db(), u"A"_s),
              (QStringList{u"say \"hi\"|pc8"_s, u"ALICE2|pc7"_s, u"axb|pc6"_s, u"bob|pc5"_s,
                           u"Alice|pc4"_s, u"back\\slash|pc3"_s, u"a_b|pc1"_s, u"a%b|pc0"_s}));
    // Metacharacters match literally, in user, printer ("P%1") or computer names.
    EXPECT_EQ(filteredJobs(f.db(), u"_"_s), QStringList{u"a_b|pc1"_s});
    EXPECT_EQ(filteredJobs(f.db(), u"%1"_s),
              (QStringList{u"say \"hi\"|pc8"_s, u"axb|pc6"_s, u"Alice|pc4"_s, u"o'neil|pc2"_s,
                           u"a%b|pc0"_s}));
    EXPECT_EQ(filteredJobs(f.db(), u"\\"_s), QStringList{u"back\\slash|pc3"_s});
    EXPECT_EQ(filteredJobs(f.db(), u"'"_s), QStringList{u"o'neil|pc2"_s});
    EXPECT_EQ(filteredJobs(f.db(), u"PCX"_s), QStringList()); // no user row: not in the list
    EXPECT_EQ(filteredJobs(f.db(), QString()).size(), 9);
}

} // namespace
