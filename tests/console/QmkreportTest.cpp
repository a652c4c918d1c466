// qmkreport against a real collection server holding its console port.

#include "ConsoleFixture.h"
#include "ReportPdf.h"
#include "RetrieverHarness.h"
#include "shared/TdmRegistryCtl.h"

#include <QProcess>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace qmk;
using namespace Qt::StringLiterals;

namespace {

// The cases that read the print database, on either engine.
class QmkreportOn : public ::testing::TestWithParam<Engine> {};

// Runs the statements on the print database at path.
void fillWith(const QString& path, const QStringList& statements)
{
    // The file is opened directly, without the server, so the tests do this before they start one.
    // ASSERT_TRUE returns from this function alone: a failed statement ends the filling and marks
    // the test as failed, but the calling test still goes on.
    PrintDatabase pdb(u"fill"_s, path);
    QSqlQuery q(pdb.database());
    for (const QString& sql : statements) {
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
    }
}

void fill(const QString& path)
{
    fillWith(
        path,
        {
            u"INSERT INTO tblSectionInfo VALUES (1, 'Sales', 0, 1, 'Sales')"_s,
            u"INSERT INTO tblSectionInfo VALUES (2, 'East, North', 1, 2, 'Sales East, North')"_s,
            u"INSERT INTO tblUserInfo (UserID, UserName, SectionID) VALUES (1, 'alice', 2)"_s,
            u"INSERT INTO tblUserInfo (UserID, UserName, SectionID) VALUES (2, 'bob', 0)"_s,
            u"INSERT INTO tblPrintingMachineInfo VALUES (1, 'P1', 0, 1, 'P1')"_s,
            u"INSERT INTO tblPrintingData" QMK_DATA_COLUMNS
            "VALUES (1, 1, 'pc1', 10, 10, 5, '2025-03-01T00:00:00.000')"_s,
            u"INSERT INTO tblPrintingData" QMK_DATA_COLUMNS
            "VALUES (2, 1, 'pc2', 3, 3, 3, '2025-04-30T10:00:00.000')"_s,
            u"INSERT INTO tblPrintingData" QMK_DATA_COLUMNS
            "VALUES (2, 1, 'pc2', 4, 2, 1, '2025-05-01T00:00:00.000')"_s,
        });
}

TEST_P(QmkreportOn, ViewsAsCsvAndTextUnderTheLock)
{
    test::TempEnv env;
    test::RetrieverProcess server(env, GetParam());
    fill(server.databasePath());
    ASSERT_TRUE(server.start());

    struct Case {
        QStringList args;
        QString out;
    };
    // The columns each view has had, then the colour (none told here), the sections' sides and
    // the saving with its parts.
    const QString sums = u"pages,sides,sheets,rate,color_pages,color_told_pages,saved,saved_n_up,"
                         "saved_two_sided\n"_s;
    const QString sections =
        u"section,pages,sheets,rate,sides,color_pages,color_told_pages,saved,saved_n_up,"
        "saved_two_sided\n"_s;
    const QList<Case> cases{
        {{u"user"_s, u"--from"_s, u"2025-03"_s, u"--to"_s, u"2025-04"_s},
         u"user,"_s + sums + u"alice,10,10,5,50.0,,0,5,0,5\nbob,3,3,3,0.0,,0,0,0,0\n"_s},
        {{u"section"_s, u"--all"_s, u"--level"_s, u"2"_s},
         sections +
             u"No Section,7,4,42.9,5,,0,3,2,1\n\"Sales East, North\",10,5,50.0,10,,0,5,0,5\n"_s},
        {{u"printer-section"_s, u"--printer"_s, u"p1"_s, u"--from"_s, u"2025-05"_s, u"--to"_s,
          u"2025-05"_s},
         sections + u"No Section,4,1,75.0,2,,0,3,2,1\n"_s},
        {{u"computer"_s, u"--to"_s, u"2025-04"_s, u"--text"_s},
         u"computer  pages  sides  sheets  rate  color_pages  color_told_pages  saved  saved_n_up"
         "  saved_two_sided\n"
         "pc2           3      3       3   0.0                              0      0           0"
         "                0\n"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const test::ProcessResult r = test::runProgram(u"qmkreport"_s, c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, c.out);
    }
    // The server takes records again once the report has let go of the lock.
    server.sendAgent(test::numberedFrame(1));
    EXPECT_TRUE(server.waitForRows(4));
    EXPECT_EQ(server.stop(), 0);
}

// Tells apart the two failures that exit 1, a lock that is not granted and a database that cannot
// be opened, from an unknown command, which exits 2.
TEST(Qmkreport, RefusedLockOrUnreadableDatabaseExitOne)
{
    test::TempEnv env;
    test::RetrieverProcess server(env);
    fill(server.databasePath());
    // No server: the lock cannot be taken.
    test::ProcessResult r = test::runProgram(u"qmkreport"_s, {u"jobs"_s, u"--all"_s});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(u"console lock"_s)) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());

    ASSERT_TRUE(server.start());
    // The setting is changed while the server is up, so the lock is granted and the report gets as
    // far as opening the database. Its error must name the file, which shows that it failed there
    // and not at the lock.
    TdmRegistryCtl().WriteSettingString(u"DatabasePath"_s, env.path(u"missing.mdb"_s));
    r = test::runProgram(u"qmkreport"_s, {u"jobs"_s, u"--all"_s});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(u"missing.mdb"_s)) << r.err.toStdString();
    r = test::runProgram(u"qmkreport"_s, {u"nonsense"_s});
    EXPECT_EQ(r.exitCode, 2);
}

TEST_P(QmkreportOn, FiscalTables)
{
    test::TempEnv env;
    test::RetrieverProcess server(env, GetParam());
    fill(server.databasePath());
    ASSERT_TRUE(server.start());

    // Fiscal year 2024 from April: alice's March 2025 is its last row.
    QString csv = u",今年度枚数,前年度枚数\n"_s;
    // The rows follow the fiscal year, not the calendar: April to December, then January and
    // February, with March and the total appended after the loop.
    for (int month : {4, 5, 6, 7, 8, 9, 10, 11, 12, 1, 2}) {
        csv += u"%1月,0,0\n"_s.arg(month);
    }
    csv += u"3月,10,0\n累計,10,0\n"_s;
    // SALES finds the section Sales in spite of its case. Alice belongs to section 2, below Sales,
    // so her 10 pages appear only if a section's figures take in the sections under it.
    test::ProcessResult r = test::runProgram(
        u"qmkreport"_s, {u"fiscal-section"_s, u"--section"_s, u"SALES"_s, u"--year"_s, u"2024"_s});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, csv);

    r = test::runProgram(u"qmkreport"_s, {u"fiscal-printer"_s, u"--printer"_s, u"P1"_s, u"--year"_s,
                                          u"2025"_s, u"--start"_s, u"1"_s, u"--text"_s});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 14) << r.out.toStdString();
    // Aligned by display width: a wide character takes two columns.
    EXPECT_EQ(lines[0], u"      今年度枚数  前年度枚数"_s);
    EXPECT_EQ(lines[3], u"3月           10           0"_s);
    EXPECT_EQ(lines[13], u"累計          17           0"_s);

    // A name that has to be looked up in the database exits 1, while a missing or malformed option
    // exits 2. A lower section goes by its full name: "East, North" is not found here, but "sales
    // east, north" is accepted further down.
    const struct {
        QStringList args;
        int exitCode;
        const char* says;
    } errors[] = {
        {{u"fiscal-section"_s, u"--section"_s, u"East, North"_s, u"--year"_s, u"2024"_s},
         1,
         "no section"},
        {{u"fiscal-printer"_s, u"--printer"_s, u"P9"_s, u"--year"_s, u"2024"_s}, 1, "no printer"},
        {{u"fiscal-section"_s, u"--year"_s, u"2024"_s}, 2, "--section"},
        {{u"fiscal-printer"_s, u"--printer"_s, u"P1"_s, u"--year"_s, u"20x4"_s}, 2, "--year"},
        {{u"fiscal-printer"_s, u"--printer"_s, u"P1"_s}, 2, "--year"},
        {{u"fiscal-printer"_s, u"--printer"_s, u"P1"_s, u"--year"_s, u"2024"_s, u"--start"_s,
          u"13"_s},
         2,
         "--start"},
    };
    for (const auto& e : errors) {
        SCOPED_TRACE(e.args.join(u' ').toStdString());
        r = test::runProgram(u"qmkreport"_s, e.args);
        EXPECT_EQ(r.exitCode, e.exitCode);
        EXPECT_TRUE(r.err.contains(QLatin1String(e.says))) << r.err.toStdString();
        // Errors go to stderr alone, so redirected output never holds half a report.
        EXPECT_TRUE(r.out.isEmpty());
    }

    // --pdf: the printed report instead, the section named as the database holds it.
    const QString pdf = env.path(u"fiscal.pdf"_s);
    r = test::runProgram(u"qmkreport"_s,
                         {u"fiscal-section"_s, u"--section"_s, u"sales east, north"_s, u"--year"_s,
                          u"2024"_s, u"--pdf"_s, pdf});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    using namespace qmk::console::pdf;
    const PdfPage page = readPdf(pdf);
    // pdftotext splits text at blanks, so the full section name comes back in pieces: Sales joined
    // to its label, and North as a word of its own, looked up below. In a year that starts in
    // April, March is row 12, and the total is row 13.
    expectPlaces(page,
                 {yearLabel("2024年度"), sectionLabel("部署別集計"), kindLabel("部署名：Sales"),
                  columnTitle("前年度枚数", 2), cell("3月", 0, 12), cell("累計", 0, 13)});
    EXPECT_EQ(page.find(u"North"_s).size(), 1);
    EXPECT_EQ(page.find(u"10"_s).size(), 2); // March and the total
    r = test::runProgram(u"qmkreport"_s, {u"jobs"_s, u"--all"_s, u"--pdf"_s, pdf});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(u"--pdf"_s)) << r.err.toStdString();
    EXPECT_EQ(server.stop(), 0);
}

// "Now" for qmkreport in the tests of its shortcuts: QMK_NOW fixes its clock.
const QDate kToday(2026, 5, 20);

// Records this month, last month and thirteen months ago, so that the shortcuts have something to
// choose between; a user with a wide name for the text's alignment.
void fillRecent(const QString& path)
{
    const QDate month(kToday.year(), kToday.month(), 1);
    const auto stamp = [&](int monthsBack) {
        return month.addMonths(-monthsBack).toString(u"yyyy-MM-dd'T'10:00:00.000"_s);
    };
    fillWith(path,
             {
                 u"INSERT INTO tblUserInfo (UserID, UserName, SectionID) VALUES (1, 'alice', 0)"_s,
                 u"INSERT INTO tblUserInfo (UserID, UserName, SectionID) VALUES (2, '山田', 0)"_s,
                 u"INSERT INTO tblPrintingMachineInfo VALUES (1, 'P1', 0, 1, 'P1')"_s,
                 u"INSERT INTO tblPrintingData" QMK_DATA_COLUMNS
                 "VALUES (1, 1, 'pc1', 10, 10, 5, '%1')"_s.arg(stamp(0)),
                 u"INSERT INTO tblPrintingData" QMK_DATA_COLUMNS
                 "VALUES (2, 1, 'pc2', 3, 3, 3, '%1')"_s.arg(stamp(1)),
                 u"INSERT INTO tblPrintingData" QMK_DATA_COLUMNS
                 "VALUES (1, 1, 'pc1', 7, 4, 4, '%1')"_s.arg(stamp(13)),
             });
}

TEST_P(QmkreportOn, ShortcutsByteOrderMarkTotalsAndWideText)
{
    test::TempEnv env;
    test::RetrieverProcess server(env, GetParam());
    fillRecent(server.databasePath());
    ASSERT_TRUE(server.start());
    const test::ScopedEnv now("QMK_NOW", kToday.toString(Qt::ISODate).toLatin1() + "T12:00:00");
    const int thisMonth = kToday.month();
    const QString header = u"user,pages,sides,sheets,rate,color_pages,color_told_pages,saved,"
                           "saved_n_up,saved_two_sided\n"_s;
    struct Case {
        QStringList args;
        QString out;
    };
    const QList<Case> cases{
        {{u"user"_s, u"--this-month"_s}, header + u"alice,10,10,5,50.0,,0,5,0,5\n"_s},
        {{u"user"_s, u"--last-month"_s}, header + u"山田,3,3,3,0.0,,0,0,0,0\n"_s},
        // A fiscal year starting this month holds only this month; one starting next month
        // began eleven months ago; the one before that holds the record of 13 months ago.
        {{u"user"_s, u"--this-fiscal-year"_s, u"--start"_s, QString::number(thisMonth)},
         header + u"alice,10,10,5,50.0,,0,5,0,5\n"_s},
        {{u"user"_s, u"--this-fiscal-year"_s, u"--start"_s, QString::number(thisMonth % 12 + 1),
          u"--totals"_s},
         header + u"alice,10,10,5,50.0,,0,5,0,5\n山田,3,3,3,0.0,,0,0,0,0\n"
                  u"合計,13,13,8,38.5,,0,5,0,5\n"_s},
        {{u"user"_s, u"--last-fiscal-year"_s, u"--start"_s, QString::number(thisMonth % 12 + 1)},
         header + u"alice,7,4,4,42.9,,0,3,3,0\n"_s},
        {{u"user"_s, u"--all"_s, u"--totals"_s},
         header + u"alice,17,14,9,47.1,,0,8,3,5\n山田,3,3,3,0.0,,0,0,0,0\n"
                  u"合計,20,17,12,40.0,,0,8,3,5\n"_s},
        // Wide characters take two columns.
        {{u"user"_s, u"--all"_s, u"--text"_s, u"--totals"_s},
         u"user   pages  sides  sheets  rate  color_pages  color_told_pages  saved  saved_n_up"
         u"  saved_two_sided\n"
         u"alice     17     14       9  47.1                              0      8           3"
         u"                5\n"
         u"山田       3      3       3   0.0                              0      0           0"
         u"                0\n"
         u"合計      20     17      12  40.0                              0      8           3"
         u"                5\n"_s},
        {{u"jobs"_s, u"--last-month"_s, u"--totals"_s},
         u"user,printer,computer,pages,sides,sheets,rate,printed,color_pages,paper,saved,"
         u"saved_n_up,saved_two_sided\n山田,P1,pc2,3,3,3,0.0,2026-04-01T10:00:00.000,,,0,0,0\n"
         u"合計,,,3,3,3,0.0,,,,0,0,0\n"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const test::ProcessResult r = test::runProgram(u"qmkreport"_s, c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, c.out);
    }
    // The byte-order mark, which decoding the output as text would hide.
    QProcess bom;
    bom.start(test::programPath(u"qmkreport"_s), {u"printer"_s, u"--all"_s, u"--bom"_s});
    ASSERT_TRUE(bom.waitForFinished(30000));
    EXPECT_EQ(bom.readAllStandardOutput(),
              QByteArray("\xEF\xBB\xBFprinter,pages,sides,sheets,rate,color_pages,color_told_pages,"
                         "saved,saved_n_up,saved_two_sided\nP1,20,17,12,40.0,,0,8,3,5\n"));
    // The shortcuts exclude each other and --from/--to.
    for (const QStringList& args :
         {QStringList{u"user"_s, u"--all"_s, u"--this-month"_s},
          QStringList{u"user"_s, u"--last-month"_s, u"--from"_s, u"2025-01"_s},
          QStringList{u"user"_s, u"--this-fiscal-year"_s, u"--start"_s, u"0"_s},
          QStringList{u"user"_s, u"--this-fiscal-year"_s, u"--last-fiscal-year"_s}}) {
        const test::ProcessResult r = test::runProgram(u"qmkreport"_s, args);
        EXPECT_EQ(r.exitCode, 2) << args.join(u' ').toStdString();
    }
    EXPECT_EQ(server.stop(), 0);
}

// Records of the print server's collector (colour and paper told, or paper alone) beside one of
// the first version, on a group (GROUP-10: P1 heads it, P2 is in it) and a printer alone.
void fillTold(const QString& path)
{
    const QString told = u"INSERT INTO tblPrintingData (UserID, PrinterID, ComputerName,"
                         " DocumentPages, SidesOfPaper, SheetsOfPaper, dbDateTime, ColorPages,"
                         " MediaSize, PagesExact) VALUES "_s;
    fillWith(path,
             {
                 u"INSERT INTO tblUserInfo (UserID, UserName, SectionID) VALUES (1, 'alice', 0)"_s,
                 u"INSERT INTO tblUserInfo (UserID, UserName, SectionID) VALUES (2, 'bob', 0)"_s,
                 u"INSERT INTO tblPrintingMachineInfo VALUES (1, 'P1', 0, 1, 'GROUP-10')"_s,
                 u"INSERT INTO tblPrintingMachineInfo VALUES (2, 'P2', 1, 1, 'GROUP-10')"_s,
                 u"INSERT INTO tblPrintingMachineInfo VALUES (3, 'P3', 0, 0, 'P3')"_s,
                 told + u"(1, 1, 'pc1', 8, 4, 2, '2025-03-10T09:00:00.000', 3, 'A4', 1)"_s,
                 told + u"(2, 2, 'pc2', 5, 5, 3, '2025-03-11T09:00:00.000', NULL, 'A3', 1)"_s,
                 u"INSERT INTO tblPrintingData" QMK_DATA_COLUMNS
                 "VALUES (1, 3, 'pc1', 4, 4, 4, '2025-03-12T09:00:00.000')"_s,
                 told + u"(2, 2, 'pc2', 2, 2, 1, '2025-04-02T09:00:00.000', 2, 'A4', 0)"_s,
             });
}

// Colour where records tell it (empty, not 0, where none does), the paper of each job, the
// pages by paper size, and a group named as the printer view lists it.
TEST_P(QmkreportOn, ColourPaperAndGroupNames)
{
    test::TempEnv env;
    test::RetrieverProcess server(env, GetParam());
    fillTold(server.databasePath());
    ASSERT_TRUE(server.start());
    const QString sums = u"pages,sides,sheets,rate,color_pages,color_told_pages,saved,saved_n_up,"
                         "saved_two_sided\n"_s;
    struct Case {
        QStringList args;
        QString out;
    };
    const QStringList spring{u"--from"_s, u"2025-03"_s, u"--to"_s, u"2025-04"_s};
    const QList<Case> cases{
        {QStringList{u"user"_s} + spring,
         u"user,"_s + sums + u"alice,12,8,6,50.0,3,8,6,4,2\nbob,7,7,4,42.9,2,2,3,0,3\n"_s},
        {{u"printer"_s, u"--all"_s},
         u"printer,"_s + sums + u"GROUP-10,15,11,6,60.0,5,10,9,4,5\nP3,4,4,4,0.0,,0,0,0,0\n"_s},
        {{u"printer-section"_s, u"--printer"_s, u"group-10"_s, u"--all"_s},
         u"section,pages,sheets,rate,sides,color_pages,color_told_pages,saved,saved_n_up,"
         "saved_two_sided\nNo Section,15,6,60.0,11,5,10,9,4,5\n"_s},
        {{u"jobs"_s, u"--from"_s, u"2025-03"_s, u"--to"_s, u"2025-03"_s},
         u"user,printer,computer,pages,sides,sheets,rate,printed,color_pages,paper,saved,"
         "saved_n_up,saved_two_sided\n"
         "alice,P3,pc1,4,4,4,0.0,2025-03-12T09:00:00.000,,,0,0,0\n"
         "bob,P2,pc2,5,5,3,40.0,2025-03-11T09:00:00.000,,A3,2,0,2\n"
         "alice,P1,pc1,8,4,2,75.0,2025-03-10T09:00:00.000,3,A4,6,4,2\n"_s},
        {QStringList{u"paper"_s, u"--totals"_s} + spring,
         u"paper,jobs,pages,color_pages,color_told_pages,sides,sheets\nA3,1,5,,0,5,3\n"
         "A4,2,10,5,10,6,3\n記録なし,1,4,,0,4,4\n合計,4,19,5,10,15,10\n"_s},
        {QStringList{u"paper"_s, u"--text"_s} + spring,
         u"paper     jobs  pages  color_pages  color_told_pages  sides  sheets\n"
         "A3           1      5                              0      5       3\n"
         "A4           2     10            5                10      6       3\n"
         "記録なし     1      4                              0      4       4\n"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const test::ProcessResult r = test::runProgram(u"qmkreport"_s, c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, c.out);
    }
    // The fiscal table of the group by its name, the year named by today's.
    const test::ScopedEnv now("QMK_NOW", "2025-05-20T12:00:00");
    const auto fiscal = [](const QStringList& year) {
        return test::runProgram(
            u"qmkreport"_s, QStringList{u"fiscal-printer"_s, u"--printer"_s, u"GROUP-10"_s} + year);
    };
    const test::ProcessResult thisYear = fiscal({u"--this-fiscal-year"_s});
    EXPECT_EQ(thisYear.exitCode, 0) << thisYear.err.toStdString();
    EXPECT_EQ(thisYear.out, fiscal({u"--year"_s, u"2025"_s}).out);
    EXPECT_TRUE(thisYear.out.contains(u"\n4月,2,"_s)) << thisYear.out.toStdString();
    const test::ProcessResult lastYear = fiscal({u"--last-fiscal-year"_s});
    EXPECT_EQ(lastYear.out, fiscal({u"--year"_s, u"2024"_s}).out);
    EXPECT_TRUE(lastYear.out.contains(u"\n3月,13,"_s)) << lastYear.out.toStdString();
    EXPECT_EQ(fiscal({u"--this-fiscal-year"_s, u"--start"_s, u"1"_s}).out,
              fiscal({u"--year"_s, u"2025"_s, u"--start"_s, u"1"_s}).out);
    // A member is no choice of its own; two years at once are a wrong command line.
    const test::ProcessResult member = test::runProgram(
        u"qmkreport"_s, {u"fiscal-printer"_s, u"--printer"_s, u"P2"_s, u"--this-fiscal-year"_s});
    EXPECT_EQ(member.exitCode, 1);
    EXPECT_TRUE(member.err.contains(u"no printer"_s)) << member.err.toStdString();
    EXPECT_EQ(fiscal({u"--year"_s, u"2024"_s, u"--last-fiscal-year"_s}).exitCode, 2);
    EXPECT_EQ(server.stop(), 0);
}

// Run from cron: no XDG runtime folder, and still nothing on stderr, the PDF included.
TEST(Qmkreport, NoWarningsWithoutASession)
{
    test::TempEnv env;
    test::RetrieverProcess server(env);
    fill(server.databasePath());
    ASSERT_TRUE(server.start());
    // Set after the server has started, so the server keeps the environment it was given and only
    // the reports run with the change. It has to stay in scope for the whole loop.
    const test::ScopedEnv noRuntime("XDG_RUNTIME_DIR", QByteArray());
    for (const QStringList& args :
         {QStringList{u"user"_s, u"--all"_s},
          QStringList{u"fiscal-section"_s, u"--section"_s, u"Sales"_s, u"--year"_s, u"2024"_s,
                      u"--pdf"_s, env.path(u"cron.pdf"_s)}}) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const test::ProcessResult r = test::runProgram(u"qmkreport"_s, args);
        EXPECT_EQ(r.exitCode, 0);
        // A warning would leave the exit code at 0, so stderr is compared as well. Cron mails
        // whatever a job prints.
        EXPECT_EQ(r.err, QString());
    }
    EXPECT_EQ(server.stop(), 0);
}

// A wrong command line exits 2, whatever the server would say; 1 stays for the lock and the
// database.
TEST(Qmkreport, WrongCommandLinesExitTwo)
{
    test::TempEnv env;
    const QList<QStringList> cases{
        {u"user"_s, u"--bogus"_s},
        {u"user"_s, u"--from"_s},
        {u"user"_s, u"--to"_s, u"9999-12"_s},
        {u"user"_s, u"--from"_s, u"1899-12"_s, u"--to"_s, u"2025-01"_s},
        {u"user"_s, u"--to"_s, u"2025-13"_s},
        {u"section"_s, u"--all"_s, u"--level"_s, u"0"_s},
        {u"section"_s, u"--all"_s, u"--level"_s, u"-1"_s},
        {u"fiscal-section"_s, u"--section"_s, u"Sales"_s, u"--year"_s, u"3001"_s},
    };
    for (const QStringList& args : cases) {
        const test::ProcessResult r = test::runProgram(u"qmkreport"_s, args);
        EXPECT_EQ(r.exitCode, 2) << args.join(u' ').toStdString() << r.err.toStdString();
    }
    // A fixed "now" that is no date and time.
    const test::ScopedEnv now("QMK_NOW", "tomorrow");
    const test::ProcessResult r = test::runProgram(u"qmkreport"_s, {u"user"_s, u"--all"_s});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(u"QMK_NOW"_s)) << r.err.toStdString();
}

// A console port that accepts and never answers: qmkreport gives up after its wait for the
// lock's answer, with the console's refusal, and exits 1.
TEST(Qmkreport, UnansweredLockRequestEndsWithinItsWait)
{
    test::TempEnv env;
    QString error;
    // A listening socket is enough: the system completes the connection by itself, and nothing
    // here ever reads or answers. The socket must live until the report has ended, or the
    // connection would be refused at once and the wait not tested.
    const auto silent = TcpSocket::listen(u"127.0.0.1"_s, test::freePort(), &error);
    ASSERT_TRUE(silent) << error.toStdString();
    TdmRegistryCtl().write(settings::PortNumberConsole, silent->localPort());
    // The wait of 1.5 seconds is far below the 30 seconds passed to runProgram, so it is qmkreport
    // itself that gives up.
    const test::ScopedEnv wait("QMK_LOCK_ANSWER_TIMEOUT_MS", "1500");
    const test::ProcessResult r = test::runProgram(u"qmkreport"_s, {u"user"_s}, 30000);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(u"refused the console lock"_s)) << r.err.toStdString();
}

// Runs each TEST_P above once for every engine in kEngines; the plain TEST cases are not repeated.
// The prefix is empty, so the engine's name alone tells the runs apart.
INSTANTIATE_TEST_SUITE_P(, QmkreportOn, test::kEngines, test::engineName);

} // namespace
