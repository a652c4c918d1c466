// The console's views and fiscal tables on the same sample in SQLite and in PostgreSQL, in one
// run, so that the engines compare under the same load.
//
//   BM_View/engine/view/months   what the console reads first under the lock: the job list's
//                                first 256 rows, a summing view whole (months 0: all data; -1: a
//                                month from a 15th, half of two months; the others end with the
//                                last whole month before the current one)
//   BM_Fiscal/engine/kind        a fiscal-year table: 0 a second-level section's, 1 a printer
//                                group's
//   BM_Rollup/engine/same        the section roll-up (AssignTargetLevel): 0 to levels 1 and 2 in
//                                turn (every user placed in a section moves), 1 to level 2 again
//
// engine 0 is the SQLite file QMK_BENCH_DATABASE (opened read-write: the roll-up writes; use a
// copy), engine 1 the PostgreSQL database QMK_BENCH_POSTGRESQL (a DatabasePath value) holding
// the same data.

#include "SampleDatabase.h"
#include "ViewScreens.h"
#include "console/core/SectionRollup.h"
#include "shared/Clock.h"
#include "shared/db/PrintDatabase.h"
#include "shared/usage/FiscalTable.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

using namespace qmk;
using namespace qmk::console;
using namespace Qt::StringLiterals;

namespace {

std::unique_ptr<PrintDatabase> engines[2];

void BM_View(benchmark::State& state)
{
    bench::firstScreens(state, engines[state.range(0)]->database(), UsageView(state.range(1)),
                        bench::periodOf(int(state.range(2))));
}

void BM_Fiscal(benchmark::State& state)
{
    const QSqlDatabase db = engines[state.range(0)]->database();
    const bool section = state.range(1) == 0;
    // A second-level section (its roll-up moves users), and the first group head.
    int id = 0;
    for (const auto& [sid, name] : sectionChoices(db).value_or(QList<std::pair<int, QString>>())) {
        if (sectionLevel(db, sid) == 2) {
            id = sid;
            break;
        }
    }
    if (!section) {
        id = printerChoices(db).value(0).first;
    }
    const int year = fiscalYearOf(Clock::now().date(), 4) - 1;
    qint64 total = 0;
    for (auto _ : state) {
        const FiscalTable t =
            section ? sectionFiscalTable(db, id, year, 4) : printerFiscalTable(db, id, year, 4);
        total = t.lastTotal() + t.thisTotal();
    }
    state.counters["pages"] = double(total);
}

void BM_Rollup(benchmark::State& state)
{
    const QSqlDatabase db = engines[state.range(0)]->database();
    const bool same = state.range(1) == 1;
    AssignTargetLevel(db, 2);
    int level = 2;
    for (auto _ : state) {
        level = same ? 2 : 3 - level;
        AssignTargetLevel(db, level);
    }
    AssignTargetLevel(db, 2);
}

void views(benchmark::internal::Benchmark* b)
{
    for (int view = 0; view < 6; ++view) {
        for (int months : {1, 12, 0, -1}) {
            for (int engine : {0, 1}) {
                b->Args({engine, view, months});
            }
        }
    }
}

BENCHMARK(BM_View)
    ->Apply(views)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Fiscal)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Rollup)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const QString postgresql = qEnvironmentVariable("QMK_BENCH_POSTGRESQL");
    if (postgresql.isEmpty()) {
        std::fprintf(stderr, "Set QMK_BENCH_POSTGRESQL to the PostgreSQL database holding the"
                             " sample of QMK_BENCH_DATABASE.\n");
        return 2;
    }
    try {
        engines[0] = std::make_unique<PrintDatabase>(u"sqlite"_s, bench::sampleDatabase());
        engines[1] = std::make_unique<PrintDatabase>(u"postgresql"_s, postgresql);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_engines: %s\n", e.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    engines[0].reset();
    engines[1].reset();
    return 0;
}
