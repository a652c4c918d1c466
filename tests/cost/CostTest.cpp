// Prices and costs: money as text, which price row prices a record, and the costs of the views,
// the fiscal tables and the charge-back against the records priced one by one.

#include "CostFixture.h"
#include "shared/UserNames.h"
#include "shared/cost/Costs.h"
#include "shared/cost/Money.h"
#include "shared/usage/FiscalTable.h"
#include "shared/usage/SectionTargets.h"
#include "shared/usage/ViewTotals.h"

#include <QHash>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qmk {
namespace {

TEST(Money, ReadsDecimalsAndRoundsHalfAwayFromZeroWhereShown)
{
    struct Case {
        const char* text;
        std::optional<qint64> micros;
    } reads[] = {{"12", 12000000},
                 {"1.5", 1500000},
                 {"-0.000001", -1},
                 {"0.123456", 123456},
                 {" 7 ", 7000000},
                 {".5", 500000},
                 {"1.", std::nullopt},
                 {"1.2345678", {}},
                 {"1e3", {}},
                 {"", {}},
                 {"-", {}},
                 {"１", {}},
                 {"99999999999999", {}},
                 {"1,5", {}}};
    for (const Case& c : reads) {
        EXPECT_EQ(parseMoney(QString::fromUtf8(c.text)), c.micros) << c.text;
    }
    struct Shown {
        qint64 micros;
        int decimals;
        const char* text;
    } shown[] = {{1500000, 0, "2"},    {2500000, 0, "3"},
                 {-2500000, 0, "-3"},  {1234567890000, 0, "1234568"},
                 {1234500, 2, "1.23"}, {1235000, 2, "1.24"},
                 {-5000, 2, "-0.01"},  {4999, 2, "0.00"},
                 {0, 3, "0.000"}};
    for (const Shown& s : shown) {
        EXPECT_EQ(formatMoney(s.micros, s.decimals), QString::fromLatin1(s.text)) << s.micros;
    }
    EXPECT_EQ(formatMoney(1234567890000, 0, true), u"1,234,568"_s);
    EXPECT_EQ(formatMoney(-123456789000, 2, true), u"-123,456.79"_s);
    EXPECT_EQ(formatPrice(1500000, 0), u"1.5"_s);
    EXPECT_EQ(formatPrice(125, 2), u"0.000125"_s);
    EXPECT_EQ(formatPrice(3000000, 2), u"3.00"_s);
    EXPECT_EQ(formatPrice(3000000, 0), u"3"_s);
}

TEST(PriceList, TheNearestRowThatHoldsInTheMonthPricesARecord)
{
    const auto p = [](qint64 mono) { return Price{mono, 0, 0, 0}; };
    const PriceList list({{0, u""_s, u"2024-01"_s, p(1)},
                          {0, u"A3"_s, u"2024-06"_s, p(2)},
                          {1, u""_s, u"2025-02"_s, p(3)},
                          {2, u"A4"_s, u"2025-03"_s, p(4)},
                          {0, u""_s, u"2025-05"_s, p(5)}},
                         {{2, 1}}); // 2 is a member of 1's group
    struct Case {
        int printer;
        const char* size;
        const char* month;
        std::optional<qint64> mono;
    } cases[] = {
        {3, "", "2023-12", std::nullopt}, // before any price
        {3, "", "2024-01", 1},
        {3, "A4", "2025-04", 1}, // a size without rows of its own
        {3, "A3", "2024-05", 1},
        {3, "A3", "2024-06", 2}, // the size's row from June
        {1, "", "2025-01", 1},
        {1, "", "2025-02", 3},   // the group's from February
        {1, "A3", "2025-02", 3}, // the group's "" before the default's A3
        {2, "A4", "2025-02", 3},
        {2, "A4", "2025-03", 4}, // a member's own from March
        {2, "A3", "2025-03", 3},
        {3, "", "2025-05", 5}, // the default rises in May
        {1, "", "2026-01", 3},
        {0, "", "2025-06", 5},
    };
    for (const Case& c : cases) {
        const auto price =
            list.priceFor(c.printer, QString::fromLatin1(c.size), QString::fromLatin1(c.month));
        EXPECT_EQ(price ? std::optional<qint64>(price->pageMono) : std::nullopt, c.mono)
            << c.printer << " " << c.size << " " << c.month;
    }
    EXPECT_EQ(list.changeMonths(), (QList<QString>{u"2024-01"_s, u"2024-06"_s, u"2025-02"_s,
                                                   u"2025-03"_s, u"2025-05"_s}));
    // Colour pages at the colour price, sheets, and what a two-sided sheet adds.
    EXPECT_EQ(costOf(Price{2, 10, 3, -1}, PrintCounts{8, 6, 4, 3}), 5 * 2 + 3 * 10 + 4 * 3 - 2);
}

class CostsOn : public ::testing::TestWithParam<Engine> {};

// The name a view's row shows for a record, and whether the record counts in the view.
struct ViewCase {
    UsageView view;
    int level = 1;
    int printer = 0;
};

std::optional<QVariant> nameOf(const test::CostRecord& r, const ViewCase& v,
                               const QHash<int, SectionTarget>& targets)
{
    const int sections[] = {1, 2, 3, 3, 4, 5, 0};
    switch (v.view) {
    case UsageView::Users:
        return r.user == test::kNoUserRow ? QVariant() : QVariant(u"user%1"_s.arg(r.user));
    case UsageView::Printers:
        return QVariant(r.printer <= 2 ? u"Group"_s : u"P%1"_s.arg(r.printer));
    case UsageView::Computers:
        return QVariant(r.computer);
    default:
        break;
    }
    if (r.user == test::kNoUserRow) {
        return std::nullopt; // in no section's costs
    }
    if (v.view == UsageView::PrinterSections && r.printer != v.printer &&
        !(v.printer == 1 && r.printer == 2)) {
        return std::nullopt;
    }
    const auto t = targets.constFind(sections[r.user - 1]);
    return QVariant(t == targets.cend() ? noSectionName() : t->name);
}

bool inPeriod(const test::CostRecord& r, const Period& p)
{
    return r.stamp >= toDbDateTime(p.start) && r.stamp < toDbDateTime(p.end);
}

TEST_P(CostsOn, ViewsFiscalTablesAndChargeBackEqualTheRecordsPricedOneByOne)
{
    test::CostOffice office(GetParam());
    office.addRandomRecords(600, 7);
    const QSqlDatabase db = office.db().db();
    EXPECT_EQ(office.db().totalsMismatches(), QStringList());
    const auto at = [](int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(0, 0)); };
    const Period periods[] = {
        {at(2024, 12, 1), at(2025, 5, 1)},   // whole months, prices changing within
        {at(2025, 1, 15), at(2025, 3, 10)},  // parts of months at both ends
        {at(2024, 11, 20), at(2024, 12, 5)}, // no whole month
        {at(2001, 1, 1), at(2026, 7, 15)},   // everything
    };
    const ViewCase views[] = {{UsageView::Users},
                              {UsageView::Printers},
                              {UsageView::Computers},
                              {UsageView::Sections, 1},
                              {UsageView::Sections, 2},
                              {UsageView::PrinterSections, 1, 1},
                              {UsageView::PrinterSections, 2, 3}};
    for (const Period& period : periods) {
        for (const ViewCase& v : views) {
            const QHash<int, SectionTarget> targets = sectionTargets(db, v.level);
            QHash<QString, qint64> expected, pages;
            for (const test::CostRecord& r : office.records()) {
                const auto name = nameOf(r, v, targets);
                if (name && inPeriod(r, period)) {
                    expected[costKey(*name)] += office.costOf(r);
                    pages[costKey(*name)] += r.pages;
                }
            }
            const ViewCosts costs = readViewCosts(db, v.view, period, v.printer, v.level);
            const std::string what = std::to_string(int(v.view)) + " level " +
                                     std::to_string(v.level) + " from " +
                                     period.start.toString(Qt::ISODate).toStdString();
            QHash<QString, qint64> got, gotPages;
            for (auto it = costs.byKey.cbegin(); it != costs.byKey.cend(); ++it) {
                got[it.key()] = it->cost;
                gotPages[it.key()] = it->counts.pages;
                EXPECT_EQ(it->unpricedPages, 0) << what;
            }
            EXPECT_EQ(got, expected) << what;
            EXPECT_EQ(gotPages, pages) << what;
            // Each row of the view finds its costs by its name, with the same pages.
            QSqlQuery q = v.view == UsageView::Sections || v.view == UsageView::PrinterSections
                              ? openSectionView(db, v.view, period, targets, v.printer)
                              : openUsageView(db, v.view, period, v.printer);
            const ViewColumns columns = viewColumns(v.view);
            for (const QVariantList& row : readViewRows(q)) {
                if (row[columns.name].isNull() && v.view != UsageView::Users &&
                    v.view != UsageView::Printers) {
                    continue; // records without a user row: in no section's costs
                }
                EXPECT_EQ(costs.of(row[columns.name]).counts.pages, row[columns.pages].toLongLong())
                    << what << " " << row[columns.name].toString().toStdString();
            }
        }
    }

    // The fiscal tables: calendar 2025 against 2024.
    FiscalCosts section, printer;
    for (const test::CostRecord& r : office.records()) {
        const int year = r.stamp.left(4).toInt();
        const int month = r.stamp.mid(5, 2).toInt();
        QList<qint64>& row = year == 2025 ? section.thisYear : section.lastYear;
        QList<qint64>& prow = year == 2025 ? printer.thisYear : printer.lastYear;
        if (r.user >= 1 && r.user <= 4) { // in A or below
            row[month - 1] += office.costOf(r);
        }
        if (r.printer <= 2) {
            prow[month - 1] += office.costOf(r);
        }
    }
    const FiscalCosts gotSection = sectionFiscalCosts(db, 1, 2025, 1);
    EXPECT_EQ(gotSection.thisYear, section.thisYear);
    EXPECT_EQ(gotSection.lastYear, section.lastYear);
    const FiscalCosts gotPrinter = printerFiscalCosts(db, 1, 2025, 1);
    EXPECT_EQ(gotPrinter.thisYear, printer.thisYear);
    EXPECT_EQ(gotPrinter.lastYear, printer.lastYear);

    // The charge-back at level 2 over months with a part at each end.
    const Period period{at(2024, 12, 10), at(2025, 3, 20)};
    const QHash<int, SectionTarget> level2 = sectionTargets(db, 2);
    QMap<QString, qint64> expected;
    for (const test::CostRecord& r : office.records()) {
        const auto name = nameOf(r, {UsageView::Sections, 2}, level2);
        if (name && inPeriod(r, period)) {
            expected[r.stamp.left(7) + u' ' + name->toString()] += office.costOf(r);
        }
    }
    QMap<QString, qint64> got;
    QStringList order;
    for (const ChargeBackRow& row : readChargeBack(db, period, 2)) {
        got[row.month + u' ' + row.section] += row.figures.cost;
        order << row.month + u' ' + row.section;
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(order.first(), u"2024-12 A B"_s);
    EXPECT_EQ(order.last(), u"2025-03 No Section"_s);
}

TEST_P(CostsOn, ANewPriceLeavesTheMonthsBeforeItAsTheyCostAndUnpricedPagesAreCounted)
{
    test::ConsoleDb db(GetParam());
    db.addUser(1, u"a"_s);
    db.addPrinter(1, u"P"_s, 0, 0, u"P"_s);
    db.addRecord(1, 1, u"PC"_s, 10, 10, 10, u"2024-12-05T10:00:00.000"_s);
    db.addRecord(1, 1, u"PC"_s, 4, 4, 2, u"2025-01-05T10:00:00.000"_s);
    const Period december{QDateTime(QDate(2024, 12, 1), QTime(0, 0)),
                          QDateTime(QDate(2025, 1, 1), QTime(0, 0))};
    const Period both{december.start, QDateTime(QDate(2025, 2, 1), QTime(0, 0))};
    const auto cost = [&](const Period& p) {
        return readViewCosts(db.db(), UsageView::Users, p).of(u"a"_s);
    };
    EXPECT_EQ(cost(both).unpricedPages, 14);
    writePrice(db.db(), {0, u""_s, u"2024-12"_s, {1000000, 0, 0, 0}});
    EXPECT_EQ(cost(both).cost, 14000000);
    // A price from January: December stays as it cost.
    writePrice(db.db(), {1, u""_s, u"2025-01"_s, {0, 0, 2500000, 0}});
    EXPECT_EQ(cost(december).cost, 10000000);
    EXPECT_EQ(cost(both).cost, 10000000 + 2 * 2500000);
    EXPECT_EQ(cost(both).unpricedPages, 0);
    // Changed in its own month, replaced.
    writePrice(db.db(), {1, u""_s, u"2025-01"_s, {0, 0, 3000000, 0}});
    EXPECT_EQ(cost(both).cost, 10000000 + 2 * 3000000);
    EXPECT_EQ(readPriceRows(db.db()).size(), 2);
    EXPECT_TRUE(deletePrice(db.db(), 1, u""_s, u"2025-01"_s));
    EXPECT_FALSE(deletePrice(db.db(), 1, u""_s, u"2025-01"_s));
    EXPECT_EQ(cost(both).cost, 14000000);
}

INSTANTIATE_TEST_SUITE_P(Engines, CostsOn, test::kEngines, test::engineName);

} // namespace
} // namespace qmk
