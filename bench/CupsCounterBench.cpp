// The CUPS counter's poll with 1,000 finished jobs in a private cupsd's history: a poll that
// finds nothing new, and one that finds 10 new jobs.

#include "PrivateCupsd.h"
#include "TestSupport.h"
#include "shared/cupscounter/CupsCounter.h"

#include <benchmark/benchmark.h>
#include <cups/cups.h>
#include <memory>

using namespace qmk;

namespace {

// Times CupsCounter::poll() against one cupsd, which setup() starts at its first call and both
// benchmarks share, so finished jobs pile up from one to the next. Each benchmark polls once
// untimed to take in the history before its timed polls. When both run in order, the second starts
// at 1,000 jobs and ends at 1,300 after 30 iterations.
struct Setup {
    test::TempEnv env;
    // Declared before cupsd, so it is constructed first and destroyed last.
    test::PrivateCupsd cupsd{5000};
    QString file;
    bool ok = false;

    Setup()
    {
        ok = cupsd.start() && cupsd.addQueue(QStringLiteral("raw"), false);
        file = cupsd.pdf(1);
    }
    // Jobs sent held and then canceled all at once: finished jobs in the history, quickly.
    void addFinishedJobs(int n)
    {
        cups_option_t* options = nullptr;
        // The hold keeps each job from printing, so that it is still there for the cancel below.
        const int count = cupsAddOption("job-hold-until", "indefinite", 0, &options);
        for (int i = 0; i < n; ++i) {
            cupsPrintFile("raw", file.toUtf8().constData(), "bench", count, options);
        }
        cupsFreeOptions(count, options);
        cupsCancelJob("raw", CUPS_JOBID_ALL);
        cupsd.waitIdle();
    }
};

Setup& setup()
{
    static auto s = std::make_unique<Setup>();
    return *s;
}

void BM_PollNothingNew(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.ok) {
        state.SkipWithError("a private cupsd cannot start");
        return;
    }
    s.addFinishedJobs(1000);
    cupscounter::CupsCounter counter;
    counter.poll();
    for (auto _ : state) {
        benchmark::DoNotOptimize(counter.poll());
    }
}
BENCHMARK(BM_PollNothingNew)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_PollTenNewJobs(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.ok) {
        state.SkipWithError("a private cupsd cannot start");
        return;
    }
    cupscounter::CupsCounter counter;
    counter.poll();
    for (auto _ : state) {
        state.PauseTiming();
        // Runs with the timer paused: the prints, the cancel and the wait stay out of the figure.
        s.addFinishedJobs(10);
        state.ResumeTiming();
        const auto r = counter.poll();
        // A poll that found 9 or 11 jobs did other work, so the benchmark ends in an error.
        if (r.jobs != 10) {
            state.SkipWithError("the poll did not find the 10 jobs");
            break;
        }
    }
}
BENCHMARK(BM_PollTenNewJobs)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    setup().cupsd.stop();
    return 0;
}
