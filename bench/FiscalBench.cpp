// The console's fiscal-year tables on a large sample database, against a bare SQLite program
// running the 24 month range queries of one table on the print data, in the same run.
//
//   BM_SectionTable          one section table: the sections that roll up to it, then the 24
//                            months from the month pages per user section
//   BM_SectionRollup         the section views' roll-up (AssignTargetLevel at level 1; with the
//                            users at that level already, it writes no row)
//   BM_PrinterTable          one printer table: the group head with the most members
//   BM_BareSectionRanges     bare sqlite3: the 24 month range queries of the section table on
//                            tblPrintingData (dbDateTime index, the users' targets)
//   BM_BarePrinterRanges     the same for the printer table
//
// The database made with qmksample (10 million records, 10,000 users, 36 months; named by
// QMK_BENCH_DATABASE) is copied to a temporary folder
// first, since the roll-up writes. In the copy, one top-level section is made to hold a third of
// the users (those with UserID divisible by 3, placed at the third level below it). The fiscal
// year is last year from April: its months and the year before lie within the sample's 36.

#include "SampleDatabase.h"
#include "console/core/SectionRollup.h"
#include "shared/Clock.h"
#include "shared/db/PrintDatabase.h"
#include "shared/usage/FiscalTable.h"
#include "shared/usage/UsageViews.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <sqlite3.h>

using namespace qmk;
using namespace qmk::console;
using namespace Qt::StringLiterals;

namespace {

constexpr int kStartMonth = 4;

struct Sample {
    QString path;
    int section = 0; // the top-level section holding a third of the users
    int printer = 0; // the group head with the most members
    int year = 0;    // the fiscal year
    std::unique_ptr<PrintDatabase> pdb;
};

Sample& sample()
{
    static Sample s;
    return s;
}

int scalar(const QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next()) {
        std::fprintf(stderr, "bench_fiscal: %s: %s\n", qUtf8Printable(sql),
                     qUtf8Printable(q.lastError().text()));
        std::exit(1);
    }
    return q.value(0).toInt();
}

// Moves users so that the first top-level section holds those with UserID divisible by 3, and
// nobody else.
void prepare(Sample& s)
{
    const QSqlDatabase db = s.pdb->database();
    s.section = scalar(db, u"SELECT MIN(SectionID) FROM tblSectionInfo WHERE SectionLevel = 1"_s);
    const QString subtree =
        u"WITH RECURSIVE below(id) AS (SELECT %1 UNION ALL SELECT s.SectionID FROM"
        " tblSectionInfo AS s JOIN below ON s.ParentSectionID = below.id) "_s.arg(s.section);
    const int inside = scalar(db, subtree + u"SELECT MAX(s.SectionID) FROM below JOIN"
                                            " tblSectionInfo AS s ON s.SectionID = below.id"
                                            " WHERE s.SectionLevel = 3"_s);
    const int outside = scalar(db, subtree + u"SELECT MIN(SectionID) FROM tblSectionInfo WHERE"
                                             " SectionLevel > 0 AND SectionID NOT IN below"_s);
    QSqlQuery q(db);
    q.exec(subtree + u"UPDATE tblUserInfo SET SectionID = %1 WHERE UserID % 3 <> 0 AND"
                     " SectionID IN below"_s.arg(outside));
    q.exec(u"UPDATE tblUserInfo SET SectionID = %1 WHERE UserID % 3 = 0"_s.arg(inside));
    s.printer = scalar(db, u"SELECT ParentPrinterID FROM tblPrintingMachineInfo WHERE"
                           " ParentPrinterID <> 0 GROUP BY ParentPrinterID"
                           " ORDER BY COUNT(*) DESC LIMIT 1"_s);
    s.year = Clock::now().date().year() - 1;
}

void BM_SectionTable(benchmark::State& state)
{
    Sample& s = sample();
    // For the count of its users below; the table itself does not roll up.
    AssignTargetLevel(s.pdb->database(), 1);
    qint64 pages = 0;
    for (auto _ : state) {
        pages = sectionFiscalTable(s.pdb->database(), s.section, s.year, kStartMonth).thisTotal();
    }
    state.counters["pages"] = double(pages);
    state.counters["users"] =
        scalar(s.pdb->database(),
               u"SELECT COUNT(*) FROM tblUserInfo WHERE TargetLevelID = %1"_s.arg(s.section));
}

void BM_SectionRollup(benchmark::State& state)
{
    const QSqlDatabase db = sample().pdb->database();
    for (auto _ : state) {
        AssignTargetLevel(db, 1);
    }
}

void BM_PrinterTable(benchmark::State& state)
{
    Sample& s = sample();
    qint64 pages = 0;
    for (auto _ : state) {
        pages = printerFiscalTable(s.pdb->database(), s.printer, s.year, kStartMonth).thisTotal();
    }
    state.counters["pages"] = double(pages);
}

// The 24 month ranges of a fiscal table, each run as its own query.
void bareRanges(benchmark::State& state, const char* sql, int id)
{
    Sample& s = sample();
    AssignTargetLevel(s.pdb->database(), 1);
    sqlite3* db = nullptr;
    sqlite3_open_v2(s.path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(db));
        sqlite3_close(db);
        return;
    }
    QList<QByteArray> bounds;
    for (int i = -12; i <= 12; ++i) {
        const QDate month = QDate(s.year, kStartMonth, 1).addMonths(i);
        bounds << month.toString(u"yyyy-MM-dd"_s).toUtf8();
    }
    qint64 pages = 0;
    for (auto _ : state) {
        pages = 0;
        for (int i = 0; i < 24; ++i) {
            sqlite3_bind_text(st, 1, bounds[i].constData(), -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 2, bounds[i + 1].constData(), -1, SQLITE_STATIC);
            sqlite3_bind_int(st, 3, id);
            sqlite3_bind_int(st, 4, id);
            while (sqlite3_step(st) == SQLITE_ROW) {
                pages += sqlite3_column_int64(st, 0);
            }
            sqlite3_reset(st);
        }
    }
    state.counters["pages"] = double(pages);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

void BM_BareSectionRanges(benchmark::State& state)
{
    bareRanges(state,
               "SELECT SUM(d.DocumentPages) FROM tblPrintingData AS d INDEXED BY"
               " ixPrintingDataDateTime JOIN tblUserInfo AS u ON d.UserID = u.UserID"
               " WHERE d.dbDateTime >= ?1 AND d.dbDateTime < ?2 AND u.TargetLevelID = ?3"
               " AND ?4 = ?4",
               sample().section);
}

void BM_BarePrinterRanges(benchmark::State& state)
{
    bareRanges(state,
               "SELECT SUM(d.DocumentPages) FROM tblPrintingData AS d INDEXED BY"
               " ixPrintingDataDateTime LEFT JOIN tblPrintingMachineInfo AS m"
               " ON d.PrinterID = m.PrinterID WHERE d.dbDateTime >= ?1 AND d.dbDateTime < ?2"
               " AND (d.PrinterID = ?3 OR m.ParentPrinterID = ?4)",
               sample().printer);
}

BENCHMARK(BM_SectionTable)
    ->Iterations(1)
    ->Repetitions(7)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SectionRollup)
    ->Iterations(1)
    ->Repetitions(7)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PrinterTable)
    ->Iterations(1)
    ->Repetitions(7)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BareSectionRanges)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BarePrinterRanges)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const QString source = bench::sampleDatabase();
    QTemporaryDir dir;
    Sample& s = sample();
    s.path = dir.filePath(u"sample.mdb"_s);
    if (!dir.isValid() || !QFile::copy(source, s.path)) {
        std::fprintf(stderr, "bench_fiscal: cannot copy %s\n", qUtf8Printable(source));
        return 1;
    }
    QFile::setPermissions(s.path, QFile::ReadOwner | QFile::WriteOwner);
    s.pdb = std::make_unique<PrintDatabase>(u"bench"_s, s.path);
    prepare(s);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    s.pdb.reset();
    return 0;
}
