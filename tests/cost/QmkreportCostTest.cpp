// qmkreport's costs: the cost column of the summing views, the fiscal tables' costs and the
// charge-back (CSV, text and PDF), against the read side, under a real collection server's lock.

#include "CostFixture.h"
#include "RetrieverHarness.h"
#include "shared/TdmRegistryCtl.h"
#include "shared/cost/CostTables.h"
#include "shared/cost/Money.h"
#include "shared/usage/Csv.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qmk {
namespace {

class QmkreportCostsOn : public ::testing::TestWithParam<Engine> {};

test::ProcessResult report(const QStringList& args)
{
    const test::ProcessResult r = test::runProgram(u"qmkreport"_s, args);
    EXPECT_EQ(r.exitCode, 0) << args.join(u' ').toStdString() << ": " << r.err.toStdString();
    return r;
}

TEST_P(QmkreportCostsOn, ViewsFiscalTablesAndTheChargeBackShowTheReadSidesCosts)
{
    test::TempEnv env;
    test::RetrieverProcess server(env, GetParam());
    test::CostOffice office(server.databasePath());
    office.addRandomRecords(300, 5);
    ASSERT_TRUE(server.start());
    // Cents: every cost shown with two decimals.
    TdmRegistryCtl().write(settings::CostDecimals, 2);
    const QSqlDatabase db = office.db().db();
    const Period period{QDateTime(QDate(2025, 1, 1), QTime(0, 0)),
                        QDateTime(QDate(2025, 5, 1), QTime(0, 0))};

    // Each row's cost last, the totals row's cost the whole view's, rounded once.
    const ViewCosts users = readViewCosts(db, UsageView::Users, period);
    QStringList expected{
        u"user,pages,sides,sheets,rate,color_pages,color_told_pages,saved,saved_n_up,"
        "saved_two_sided,cost"_s};
    const QStringList lines = report({u"user"_s, u"--from"_s, u"2025-01"_s, u"--to"_s, u"2025-04"_s,
                                      u"--costs"_s, u"--totals"_s})
                                  .out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GT(lines.size(), 2);
    EXPECT_EQ(lines.first(), expected.first());
    for (const QString& line : lines.mid(1, lines.size() - 2)) {
        const QStringList cells = line.split(u',');
        // An empty name: the records of a UserID without a user row.
        const QVariant name = cells.first().isEmpty() ? QVariant() : QVariant(cells.first());
        EXPECT_EQ(cells.last(), formatMoney(users.of(name).cost, 2)) << line.toStdString();
    }
    EXPECT_TRUE(lines.last().startsWith(u"合計,"_s));
    EXPECT_TRUE(lines.last().endsWith(u',' + formatMoney(users.total.cost, 2)));
    const ViewCosts sections = readViewCosts(db, UsageView::Sections, period, 0, 2);
    const QString text = report({u"section"_s, u"--from"_s, u"2025-01"_s, u"--to"_s, u"2025-04"_s,
                                 u"--level"_s, u"2"_s, u"--costs"_s, u"--text"_s})
                             .out;
    EXPECT_TRUE(text.contains(formatMoney(sections.of(u"A B"_s).cost, 2))) << text.toStdString();

    // The fiscal table: calendar 2025 against 2024, two more columns.
    const FiscalCosts fiscal = sectionFiscalCosts(db, 1, 2025, 1);
    const QStringList rows = report({u"fiscal-section"_s, u"--section"_s, u"A"_s, u"--year"_s,
                                     u"2025"_s, u"--start"_s, u"1"_s, u"--costs"_s})
                                 .out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 14);
    EXPECT_EQ(rows[0], u",今年度枚数,前年度枚数,今年度費用,前年度費用"_s);
    EXPECT_TRUE(rows[3].endsWith(u',' + formatMoney(fiscal.thisYear[2], 2) + u',' +
                                 formatMoney(fiscal.lastYear[2], 2)))
        << rows[3].toStdString();
    EXPECT_TRUE(rows[13].endsWith(formatMoney(fiscal.thisTotal(), 2) + u',' +
                                  formatMoney(fiscal.lastTotal(), 2)));

    // The charge-back as CSV and as PDF, the same table.
    const TextTable table = chargeBackTable(readChargeBack(db, period, 1), 2);
    QString csv;
    for (const QStringList& r :
         QList<QStringList>{table.header} + table.rows + QList<QStringList>{table.totals}) {
        csv += csvLine(r, u"\n");
    }
    EXPECT_EQ(
        report({u"chargeback"_s, u"--from"_s, u"2025-01"_s, u"--to"_s, u"2025-04"_s, u"--totals"_s})
            .out,
        csv);
    const QString pdf = env.path(u"chargeback.pdf"_s);
    report({u"chargeback"_s, u"--from"_s, u"2025-01"_s, u"--to"_s, u"2025-04"_s, u"--pdf"_s, pdf});
    const QString pdfText = test::pdfText(pdf);
    EXPECT_TRUE(pdfText.contains(u"部署別課金"_s)) << pdfText.toStdString();
    for (const QStringList& r : table.rows) {
        // Every row's month, section and cost on a line of its own, in the table's order.
        const QRegularExpression line(QRegularExpression::escape(r[0]) + u"\\s+"_s +
                                      QRegularExpression::escape(r[1]) + u".*\\s"_s +
                                      QRegularExpression::escape(r[6]) + u"\\s"_s);
        EXPECT_TRUE(line.match(pdfText).hasMatch()) << r.join(u' ').toStdString();
    }
    EXPECT_TRUE(pdfText.contains(table.totals[6])) << table.totals[6].toStdString();

    // Wrong command lines.
    for (const QStringList& args : {QStringList{u"jobs"_s, u"--costs"_s},
                                    {u"user"_s, u"--pdf"_s, pdf},
                                    {u"fiscal-section"_s, u"--section"_s, u"A"_s, u"--year"_s,
                                     u"2025"_s, u"--costs"_s, u"--pdf"_s, pdf}}) {
        EXPECT_EQ(test::runProgram(u"qmkreport"_s, args).exitCode, 2)
            << args.join(u' ').toStdString();
    }
    EXPECT_EQ(server.stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, QmkreportCostsOn, test::kEngines, test::engineName);

} // namespace
} // namespace qmk
