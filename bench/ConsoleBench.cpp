// The console's views and roll-up on a large sample database, against a bare SQLite program
// summing per user over the same range through the dbDateTime index, in the same run.
//
//   BM_ViewFirstScreen/view/months   load a view and read its first 50 rows (months 0: all data)
//   BM_GridFirstScreen/months        the users' grid sorted by pages
//   BM_JobFilter/filter/months/read  the job list's first page filtered by 0 a printer-floor
//                                    fragment (common: 8 printers of 50), 1 a rare user's name, 2
//                                    a rare printer's, 3 a rare computer's, 4 a text nothing
//                                    matches; read 0 the cheaper way, 1 the walk back through
//                                    the time index (as before the indexes by key and time)
//   BM_JobPages/pages                the job list of all data read as the console's export reads
//                                    it: pages of 2,000 records, each after the last one's key
//   BM_Rollup                        AssignTargetLevel over every user
//   BM_BareUserSums/months           bare sqlite3: per-user sums of the range, every row read
//
// The database is made once with qmksample (10 million records, 10,000 users, 36 months) and
// named by QMK_BENCH_DATABASE. The periods end with the
// last whole month before the current one.

#include "SampleDatabase.h"
#include "ViewScreens.h"
#include "console/core/SectionRollup.h"
#include "shared/Clock.h"
#include "shared/db/PrintDatabase.h"
#include "shared/usage/GridRows.h"
#include "shared/usage/JobList.h"
#include "shared/usage/UsageViews.h"

#include <QCoreApplication>
#include <QSqlRecord>
#include <benchmark/benchmark.h>
#include <memory>
#include <sqlite3.h>

using namespace qmk;
using namespace qmk::console;
using namespace Qt::StringLiterals;

namespace {

QString databasePath()
{
    return bench::sampleDatabase();
}

PrintDatabase& database()
{
    static PrintDatabase db(u"bench"_s, databasePath());
    return db;
}

void BM_ViewFirstScreen(benchmark::State& state)
{
    bench::firstScreens(state, database().database(), UsageView(state.range(0)),
                        bench::periodOf(int(state.range(1))));
}

void BM_GridFirstScreen(benchmark::State& state)
{
    const Period period = bench::periodOf(int(state.range(0)));
    const QSqlDatabase db = database().database();
    qint64 rows = 0;
    for (auto _ : state) {
        GridRows grid(UsageView::Users);
        grid.setRows(readUsageView(db, UsageView::Users, period));
        grid.sortBy(1, Qt::DescendingOrder);
        rows = grid.shown().size();
    }
    state.counters["rows"] = double(rows);
}

void BM_JobFilter(benchmark::State& state)
{
    // The rare keys are those with the fewest records in the 10-million-record sample.
    const QString filters[] = {u"PRN-1F"_s, u"user09061"_s, u"PRN-5F-26"_s, u"PC1373"_s,
                               u"no such name"_s};
    const QString& filter = filters[state.range(0)];
    const Period period = bench::periodOf(int(state.range(1)));
    const JobListRead read = state.range(2) == 0 ? JobListRead::Cheaper : JobListRead::TimeIndex;
    const QSqlDatabase db = database().database();
    qint64 rows = 0;
    for (auto _ : state) {
        rows = readJobPage(db, period, std::nullopt, 256, filter, read).rows.size();
    }
    state.counters["rows"] = double(rows);
}

void BM_JobPages(benchmark::State& state)
{
    const Period all = bench::periodOf(0);
    const QSqlDatabase db = database().database();
    qint64 rows = 0;
    for (auto _ : state) {
        std::optional<JobKey> key;
        rows = 0;
        for (int i = 0; i < state.range(0); ++i) {
            const JobPage page = readJobPage(db, all, key, 2000);
            rows += page.rows.size();
            key = page.last;
        }
    }
    state.counters["rows"] = double(rows);
}

void BM_Rollup(benchmark::State& state)
{
    const QSqlDatabase db = database().database();
    int level = 1;
    for (auto _ : state) {
        AssignTargetLevel(db, level);
        level = level % 3 + 1;
    }
}

void BM_BareUserSums(benchmark::State& state)
{
    const Period period = bench::periodOf(int(state.range(0)));
    sqlite3* db = nullptr;
    sqlite3_open_v2(databasePath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT UserID, SUM(DocumentPages), SUM(SidesOfPaper), SUM(SheetsOfPaper)"
                       " FROM tblPrintingData INDEXED BY ixPrintingDataDateTime"
                       " WHERE dbDateTime >= :start AND dbDateTime < :end GROUP BY UserID",
                       -1, &st, nullptr);
    const QByteArray start = toDbDateTime(period.start).toUtf8();
    const QByteArray end = toDbDateTime(period.end).toUtf8();
    qint64 rows = 0;
    for (auto _ : state) {
        sqlite3_bind_text(st, 1, start.constData(), int(start.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 2, end.constData(), int(end.size()), SQLITE_STATIC);
        rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++rows;
        }
        sqlite3_reset(st);
    }
    state.counters["rows"] = double(rows);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

void viewArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"view", "months"});
    for (int v = 0; v < 6; ++v) {
        for (int months : {1, 12, 24, 0}) {
            b->Args({v, months});
        }
    }
}

BENCHMARK(BM_ViewFirstScreen)
    ->Apply(viewArgs)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_GridFirstScreen)
    ->ArgName("months")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_JobFilter)
    ->ArgNames({"filter", "months", "read"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1, 0}, {0, 1}})
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_JobPages)
    ->ArgName("pages")
    ->Arg(1)
    ->Arg(100)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Rollup)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareUserSums)
    ->ArgName("months")
    ->Arg(1)
    ->Arg(12)
    ->Arg(0)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
