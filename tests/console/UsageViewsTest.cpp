// The six usage views against a small fixture, and against the plain statements over the print
// data for random records and periods (the totals must give the same rows).

#include "shared/usage/UsageViews.h"
#include "ConsoleFixture.h"
#include "FixedClock.h"
#include "console/core/SectionRollup.h"
#include "shared/db/SqlDialect.h"
#include "shared/usage/JobList.h"
#include "shared/usage/PaperUse.h"
#include "shared/usage/ViewTotals.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>
#include <random>

using namespace qmk;
using namespace qmk::console;
using namespace Qt::StringLiterals;

namespace {

// Midnight at the start of the day, the first of the month by default, so at(2025, 3) to at(2025,
// 4) spans March.
QDateTime at(int y, int m, int d = 1)
{
    return QDateTime(QDate(y, m, d), QTime(0, 0));
}

// A row's first columns (all when -1) as text joined by '|', a NULL empty.
QString joined(const QVariantList& row, qsizetype columns = -1)
{
    QStringList values;
    for (const QVariant& v : row.mid(0, columns)) {
        values << (v.isNull() ? QString() : v.toString());
    }
    return values.join(u'|');
}

// The view's rows as text, in the columns the grids have always had unless all are asked for;
// the job list read by the reader in pages of pageRows.
QStringList viewRows(const QSqlDatabase& db, UsageView view, const Period& period, int printer = 0,
                     bool sorted = true, int pageRows = 2, bool all = false)
{
    const qsizetype columns = all ? -1 : viewColumns(view).specified;
    QStringList out;
    if (view != UsageView::Jobs) {
        QSqlQuery q = openUsageView(db, view, period, printer);
        for (const QVariantList& row : readViewRows(q)) {
            out << joined(row, columns);
        }
        if (sorted) {
            out.sort();
        }
        return out;
    }
    JobListReader reader(JobListQuery{period});
    while (!reader.atEnd()) {
        for (const QVariantList& row : reader.nextPage(db, pageRows).rows) {
            out << joined(row, columns);
        }
    }
    return out;
}

// Sections A (1) ⊃ B (2) ⊃ C (3) and a deleted one; users in each, in none, in the deleted one;
// printers in no group, a group of two, a one-printer group; records around March 2025.
class Views : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        f.addSectionTree();
        f.addUser(1, u"alice"_s, 1);
        f.addUser(2, u"bob"_s, 2);
        f.addUser(3, u"carol"_s, 3);
        f.addUser(4, u"dave"_s, 0);
        f.addPrinter(1, u"P1"_s, 0, 0, u"P1"_s);
        f.addPrinter(2, u"H"_s, 0, 2, u"Group"_s);
        // M names printer 2, H, as its parent and shares the common name "Group", so the printer
        // view adds the two together.
        f.addPrinter(3, u"M"_s, 2, 2, u"Group"_s);
        f.addPrinter(4, u"Q"_s, 0, 4, u"Q"_s);
        // The three numbers are document pages, sides and sheets. The saving rate is the share of
        // pages not turned into sheets: 10 pages on 5 sheets give 50.
        f.addRecord(1, 1, u"pc1"_s, 10, 10, 5, u"2025-03-01T00:00:00.000"_s); // at the start
        // The computer differs from "pc1" only in case. The computer view counts both as one: 10 +
        // 4 = 14 pages.
        f.addRecord(2, 2, u"PC1"_s, 4, 2, 2, u"2025-03-10T09:00:00.000"_s);
        f.addRecord(3, 3, u"pc2"_s, 6, 6, 6, u"2025-03-31T23:59:59.999"_s);
        f.addRecord(99, 1, u"pc2"_s, 2, 2, 1, u"2025-03-15T12:00:00.000"_s);      // no user row
        f.addRecord(4, 4, u"pc3"_s, 0, 0, 0, u"2025-03-20T10:00:00.000"_s);       // no pages
        f.addRecord(1, 1, u"pc1"_s, 100, 100, 100, u"2025-04-01T00:00:00.000"_s); // at the end
        f.addRecord(2, 3, u"pc1"_s, 1, 1, 1, u"2025-02-28T23:59:59.999"_s);
    }
    test::ConsoleDb f{GetParam()};
    // The start belongs to the period and the end does not: the record at 1 March 00:00 counts,
    // the one at 1 April 00:00 does not.
    const Period march{at(2025, 3), at(2025, 4)};
};

TEST_P(Views, PlainViewsOfOneMonth)
{
    // Newest first; the record without a user row is missing; the one at the end is not shown.
    EXPECT_EQ(viewRows(f.db(), UsageView::Jobs, march, 0, false),
              (QStringList{u"carol|M|pc2|6|6|6|0|2025-03-31T23:59:59.999"_s,
                           u"dave|Q|pc3|0|0|0||2025-03-20T10:00:00.000"_s,
                           u"bob|H|PC1|4|2|2|50|2025-03-10T09:00:00.000"_s,
                           u"alice|P1|pc1|10|10|5|50|2025-03-01T00:00:00.000"_s}));
    // User 99 has no user row but still printed, so its sums appear with an empty name. dave has 0
    // pages, and the rate is left empty, not divided by zero.
    EXPECT_EQ(viewRows(f.db(), UsageView::Users, march),
              (QStringList{u"alice|10|10|5|50"_s, u"bob|4|2|2|50"_s, u"carol|6|6|6|0"_s,
                           u"dave|0|0|0|"_s, u"|2|2|1|50"_s}));
    // Group is H plus M: 4 + 6 pages and 2 + 6 sheets, so 10 and 8, a rate of 20. The rate comes
    // from the sums, not from the rates of the records.
    EXPECT_EQ(viewRows(f.db(), UsageView::Printers, march),
              (QStringList{u"Group|10|8|8|20"_s, u"P1|12|12|6|50"_s, u"Q|0|0|0|"_s}));
    EXPECT_EQ(viewRows(f.db(), UsageView::Computers, march),
              (QStringList{u"pc1|14|12|7|50"_s, u"pc2|8|8|7|12.5"_s, u"pc3|0|0|0|"_s}));
}

TEST_P(Views, SectionsByLevelAndPrinter)
{
    struct Case {
        const char* name;
        UsageView view;
        int level;
        int printer;
        QStringList rows;
    };
    // At level 1 alice, bob and carol all fall under A: 10 + 4 + 6 = 20 pages, 5 + 2 + 6 = 13
    // sheets, rate 35. At level 2 alice sits too high and moves to No Section with dave. The empty
    // name is user 99.
    const QList<Case> cases{
        {"level 1",
         UsageView::Sections,
         1,
         0,
         {u"A|20|13|35"_s, u"No Section|0|0|"_s, u"|2|1|50"_s}},
        {"level 2",
         UsageView::Sections,
         2,
         0,
         {u"A B|10|8|20"_s, u"No Section|10|5|50"_s, u"|2|1|50"_s}},
        {"level 3",
         UsageView::Sections,
         3,
         0,
         {u"A B C|6|6|0"_s, u"No Section|14|7|50"_s, u"|2|1|50"_s}},
        {"group head counts its member", UsageView::PrinterSections, 1, 2, {u"A|10|8|20"_s}},
        {"member alone", UsageView::PrinterSections, 1, 3, {u"A|6|6|0"_s}},
        {"printer in no group",
         UsageView::PrinterSections,
         2,
         1,
         {u"No Section|10|5|50"_s, u"|2|1|50"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The section views group by the level name stored with each user, so the roll-up must run
        // before the view is read.
        AssignTargetLevel(f.db(), c.level);
        EXPECT_EQ(viewRows(f.db(), c.view, march, c.printer), c.rows);
    }
}

TEST_P(Views, AllDataCountsRecordsUpToOneYearAhead)
{
    const test::FixedClock clock(at(2026, 5, 20));
    const Period all{at(2001, 1), Clock::now().addYears(1)};
    f.addRecord(4, 4, u"pc3"_s, 7, 7, 7, toDbDateTime(all.end.addSecs(-1))); // counted
    f.addRecord(4, 4, u"pc3"_s, 50, 50, 50, toDbDateTime(all.end));          // not
    EXPECT_EQ(viewRows(f.db(), UsageView::Users, all),
              (QStringList{u"alice|110|110|105|4.5"_s, u"bob|5|3|3|40"_s, u"carol|6|6|6|0"_s,
                           u"dave|7|7|7|0"_s, u"|2|2|1|50"_s}));
}

TEST_P(Views, PrinterChoicesAreHeadsAndUngroupedInListOrder)
{
    const auto choices = printerChoices(f.db());
    // M is missing because it has a parent printer. H appears under its own name, not as "Group".
    ASSERT_EQ(choices.size(), 3);
    EXPECT_EQ(choices[0], std::make_pair(1, u"P1"_s));
    EXPECT_EQ(choices[1], std::make_pair(2, u"H"_s));
    EXPECT_EQ(choices[2], std::make_pair(4, u"Q"_s));
}

TEST_P(Views, ReadRowsHoldTheGridColumnsAndErrorsThrow)
{
    // The job list is read by pages only.
    EXPECT_THROW(openUsageView(f.db(), UsageView::Jobs, march), DatabaseError);
    const JobPage jobs = readJobPage(f.db(), march, std::nullopt, 10);
    ASSERT_EQ(jobs.rows.size(), 4);
    EXPECT_EQ(jobs.rows[0].size(), kJobColumns);
    EXPECT_FALSE(jobs.more);
    const ViewRows users = readUsageView(f.db(), UsageView::Users, march);
    ASSERT_EQ(users.size(), 5);
    EXPECT_EQ(users[0].size(), viewColumns(UsageView::Users).count);
    f.exec(u"DROP TABLE tblMonthUser"_s);
    EXPECT_THROW(readUsageView(f.db(), UsageView::Users, march), DatabaseError);
}

// Pages of the job list joined give the whole list once, in order, wherever a page boundary
// falls among records with equal time stamps.
TEST_P(Views, JobPagesNeverSkipOrRepeatAtEqualStamps)
{
    for (int i = 0; i < 7; ++i) {
        f.addRecord(1, 1, u"same%1"_s.arg(i), i + 1, 1, 1, u"2025-03-12T08:00:00.000"_s);
    }
    // The list as one plain statement gives it.
    const SqlDialect& sql = SqlDialect::of(f.db());
    QSqlQuery plain(f.db());
    ASSERT_TRUE(plain.exec(
        u"SELECT u.UserName, m.PrinterName, d.ComputerName, d.DocumentPages, d.SidesOfPaper,"
        u" d.SheetsOfPaper, "_s +
        sql.savingRate(u"d.DocumentPages"_s, u"d.SheetsOfPaper"_s) +
        u", d.dbDateTime FROM tblPrintingData AS d"
        u" JOIN tblUserInfo AS u ON u.UserID = d.UserID"
        u" JOIN tblPrintingMachineInfo AS m ON m.PrinterID = d.PrinterID"
        u" WHERE d.dbDateTime >= '2025-03-01' AND d.dbDateTime < '2025-04-01'"
        u" ORDER BY d.dbDateTime DESC, d.rowid DESC"_s));
    const QStringList whole = test::rowsOf(plain, false);
    ASSERT_EQ(whole.size(), 11);
    EXPECT_EQ(viewRows(f.db(), UsageView::Jobs, march, 0, false, 3), whole);
    for (int size : {1, 2, 3, 4, 5, 10, 11, 12}) {
        QStringList pieces;
        std::optional<JobKey> after;
        int pages = 0;
        for (bool more = true; more; ++pages) {
            const JobPage page = readJobPage(f.db(), march, after, size);
            for (const QVariantList& row : page.rows) {
                pieces << joined(row, kJobSpecifiedColumns);
            }
            more = page.more;
            after = page.last;
            ASSERT_LE(pages, 12) << size;
        }
        EXPECT_EQ(pieces, whole) << "page size " << size;
        EXPECT_EQ(pages, (11 + size - 1) / size) << size;
    }
}

// The plain statements over the print data that the totals stand in for, view 1 to 5.
QString reference(const SqlDialect& sql, int view)
{
    // The colour pages of the records that tell their colour, and the pages of those records.
    const QString color = u", SUM(ColorPages), COALESCE(SUM(CASE WHEN ColorPages IS NULL THEN 0"
                          " ELSE DocumentPages END), 0)"_s;
    const QString sums = u"SUM(DocumentPages), SUM(SidesOfPaper), SUM(SheetsOfPaper), "_s +
                         sql.savingRate(u"SUM(DocumentPages)"_s, u"SUM(SheetsOfPaper)"_s) + color;
    const QString sectionSums = u"SUM(DocumentPages), SUM(SheetsOfPaper), "_s +
                                sql.savingRate(u"SUM(DocumentPages)"_s, u"SUM(SheetsOfPaper)"_s) +
                                u", SUM(SidesOfPaper)"_s + color;
    switch (view) {
    case 1:
        return u"SELECT u.UserName, s.a, s.b, s.c, "_s + sql.savingRate(u"s.a"_s, u"s.c"_s) +
               u", s.cp, s.ct FROM (SELECT UserID, SUM(DocumentPages) AS a, SUM(SidesOfPaper) AS b,"
               " SUM(SheetsOfPaper) AS c, SUM(ColorPages) AS cp, COALESCE(SUM(CASE WHEN"
               " ColorPages IS NULL THEN 0 ELSE DocumentPages END), 0) AS ct FROM tblPrintingData"
               " WHERE dbDateTime >= :s AND dbDateTime < :e GROUP BY UserID) AS s"
               " LEFT JOIN tblUserInfo AS u ON s.UserID = u.UserID"_s;
    case 2:
        return u"SELECT m.CommonPrinterName, "_s + sums +
               u" FROM tblPrintingData AS d LEFT JOIN tblPrintingMachineInfo AS m"
               " ON d.PrinterID = m.PrinterID WHERE dbDateTime >= :s AND dbDateTime < :e"
               " GROUP BY m.CommonPrinterName"_s;
    case 3:
        return u"SELECT ComputerName, "_s + sums +
               u" FROM tblPrintingData WHERE dbDateTime >= :s AND dbDateTime < :e"
               " GROUP BY ComputerName"_s;
    case 4:
        return u"SELECT u.TargetLevelName, "_s + sectionSums +
               u" FROM tblPrintingData AS d LEFT JOIN tblUserInfo AS u ON d.UserID = u.UserID"
               " WHERE dbDateTime >= :s AND dbDateTime < :e GROUP BY u.TargetLevelName"_s;
    default:
        return u"SELECT u.TargetLevelName, "_s + sectionSums +
               u" FROM tblPrintingData AS d LEFT JOIN tblPrintingMachineInfo AS m"
               " ON d.PrinterID = m.PrinterID LEFT JOIN tblUserInfo AS u ON d.UserID = u.UserID"
               " WHERE dbDateTime >= :s AND dbDateTime < :e"
               " AND (d.PrinterID = :p OR m.ParentPrinterID = :p2) GROUP BY u.TargetLevelName"_s;
    }
}

TEST_P(Views, TotalsGiveTheRowsOfThePlainStatements)
{
    std::mt19937 rng(7);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution(lo, hi)(rng); };
    // Records of the first version and of the second, with and without their colour.
    const QStringList papers{QString(), u"A4"_s, u"A3"_s};
    for (int i = 0; i < 400; ++i) {
        const QDateTime t = at(2024, 11).addSecs(pick(0, 200 * 86400));
        const int pages = pick(0, 9);
        const QString stamp = toDbDateTime(t.addMSecs(pick(0, 999)));
        if (pick(0, 2) == 0) {
            f.addRecord(pick(1, 5), pick(1, 4), pick(0, 1) ? u"pc1"_s : u"PC2"_s, pages, pick(0, 9),
                        pick(0, 9), stamp);
            continue;
        }
        f.addRecord(pick(1, 5), pick(1, 4), pick(0, 1) ? u"pc1"_s : u"PC2"_s, pages, pick(0, 9),
                    pick(0, 9), stamp,
                    {pick(0, 1) ? std::optional(pick(0, pages)) : std::nullopt, papers[pick(0, 2)],
                     pick(0, 1)});
    }
    AssignTargetLevel(f.db(), 2);
    const QList<Period> periods{
        {at(2025, 1), at(2025, 2)},                               // one whole month
        {at(2024, 12), at(2025, 6)},                              // several
        {at(2025, 1, 15), at(2025, 1, 20)},                       // inside one month
        {at(2025, 1, 15).addMSecs(1), at(2025, 4, 3).addSecs(7)}, // parts at both ends
        {at(2001, 1), at(2026, 5, 20).addYears(1)},               // all data, as of a fixed now
        // Most months: every month's totals less those outside, with parts at both ends.
        {at(2024, 11, 3), at(2025, 5, 20).addMSecs(3)},
    };
    for (const Period& p : periods) {
        for (int v = 1; v <= 5; ++v) {
            SCOPED_TRACE(QStringLiteral("view %1 from %2 to %3")
                             .arg(v)
                             .arg(toDbDateTime(p.start), toDbDateTime(p.end))
                             .toStdString());
            QSqlQuery ref(f.db());
            ASSERT_TRUE(ref.prepare(reference(SqlDialect::of(f.db()), v)));
            ref.bindValue(u":s"_s, toDbDateTime(p.start));
            ref.bindValue(u":e"_s, toDbDateTime(p.end));
            if (v == 5) {
                ref.bindValue(u":p"_s, 2);
                ref.bindValue(u":p2"_s, 2);
            }
            ASSERT_TRUE(ref.exec());
            QStringList expected = test::rowsOf(ref);
            for (QString& row : expected) {
                row = row.toLower(); // a computer's name shown in either case
            }
            expected.sort();
            QStringList got = viewRows(f.db(), UsageView(v), p, 2, true, 2, true);
            for (QString& row : got) {
                row = row.toLower();
            }
            got.sort();
            EXPECT_EQ(got, expected);
            EXPECT_FALSE(got.isEmpty());
        }
    }
}

// The pages by paper size against a plain grouping of the records: the whole months from the
// totals, the parts at the ends from the records; colour only where a record tells it; the
// records that tell nothing apart.
TEST_P(Views, PaperTableGivesTheRecordsByPaperSize)
{
    std::mt19937 rng(11);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution(lo, hi)(rng); };
    const QStringList papers{QString(), u"A4"_s, u"A3"_s};
    for (int i = 0; i < 300; ++i) {
        const QString stamp = toDbDateTime(at(2024, 12).addSecs(pick(0, 150 * 86400)));
        const int pages = pick(1, 9);
        if (pick(0, 3) == 0) {
            f.addRecord(1, 1, u"pc1"_s, pages, pages, pages, stamp);
        } else {
            f.addRecord(pick(1, 4), pick(1, 4), u"pc2"_s, pages, pick(1, pages), pick(1, pages),
                        stamp,
                        {pick(0, 1) ? std::optional(pick(0, pages)) : std::nullopt,
                         papers[pick(0, 2)], pick(0, 1) ? std::optional(1) : std::nullopt});
        }
    }
    const QString told = u"(ColorPages IS NOT NULL OR MediaSize IS NOT NULL OR PagesExact IS NOT"
                         " NULL)"_s;
    for (const Period& p :
         {Period{at(2025, 1), at(2025, 3)}, Period{at(2025, 1, 9), at(2025, 4, 2)},
          Period{at(2025, 2, 3), at(2025, 2, 5)}}) {
        SCOPED_TRACE(toDbDateTime(p.start).toStdString());
        const PaperTable table = readPaperTable(f.db(), p);
        QStringList got;
        for (const PaperUse& u : table.sizes) {
            got << QStringList{u.mediaSize,
                               QString::number(u.jobs),
                               QString::number(u.pages),
                               QString::number(u.sides),
                               QString::number(u.sheets),
                               u.colorTold() ? QString::number(u.colorPages) : QString(),
                               QString::number(u.colorToldPages)}
                       .join(u'|');
        }
        got.sort();
        const auto plain = [&](const QString& sql) {
            QSqlQuery q(f.db());
            EXPECT_TRUE(q.prepare(sql));
            q.bindValue(u":s"_s, toDbDateTime(p.start));
            q.bindValue(u":e"_s, toDbDateTime(p.end));
            EXPECT_TRUE(q.exec());
            return test::rowsOf(q);
        };
        EXPECT_EQ(got, plain(u"SELECT COALESCE(MediaSize, ''), COUNT(*), SUM(DocumentPages),"
                             " SUM(SidesOfPaper), SUM(SheetsOfPaper), SUM(ColorPages),"
                             " SUM(CASE WHEN ColorPages IS NULL THEN 0 ELSE DocumentPages END)"
                             " FROM tblPrintingData WHERE dbDateTime >= :s AND dbDateTime < :e"
                             " AND "_s +
                             told + u" GROUP BY COALESCE(MediaSize, '')"_s));
        const PaperUse& n = table.notTold;
        EXPECT_EQ(QStringList{u"%1|%2|%3|%4"_s.arg(n.jobs).arg(n.pages).arg(n.sides).arg(n.sheets)},
                  plain(u"SELECT COUNT(*), COALESCE(SUM(DocumentPages), 0),"
                        " COALESCE(SUM(SidesOfPaper), 0), COALESCE(SUM(SheetsOfPaper), 0)"
                        " FROM tblPrintingData WHERE dbDateTime >= :s"
                        " AND dbDateTime < :e AND NOT "_s +
                        told));
        EXPECT_FALSE(n.colorTold());
    }
}

} // namespace

TEST_P(Views, TotalsRowSumsEachViewAndRatesTheSums)
{
    AssignTargetLevel(f.db(), 1);
    struct Case {
        UsageView view;
        QString row; // the totals row as the views print their rows
    };
    const QList<Case> cases{
        // The record without a user is not listed, but it counts for its user ID and its
        // computer; no colour is told.
        {UsageView::Jobs, u"計|||20|18|13|35|||"_s},
        {UsageView::Users, u"計|22|20|14|36.4||0"_s},
        {UsageView::Computers, u"計|22|20|14|36.4||0"_s},
        {UsageView::Sections, u"計|22|14|36.4|20||0"_s},
    };
    for (const Case& c : cases) {
        ViewTotals totals(c.view);
        const ViewRows rows = c.view == UsageView::Jobs
                                  ? readJobPage(f.db(), march, std::nullopt, 100).rows
                                  : readUsageView(f.db(), c.view, march);
        for (const QVariantList& r : rows) {
            totals.add(r);
        }
        QStringList cells;
        for (const QVariant& v : totals.row(u"計"_s)) {
            cells << v.toString();
        }
        EXPECT_EQ(cells.join(u'|'), c.row) << int(c.view);
        EXPECT_EQ(totals.rows(), rows.size());
    }
    EXPECT_EQ(savingRate(0, 0), std::nullopt);
    EXPECT_EQ(savingRate(3, 2), 33.3);
    EXPECT_EQ(savingRate(8, 7), 12.5);
}

namespace {
INSTANTIATE_TEST_SUITE_P(, Views, test::kEngines, test::engineName);
} // namespace
