// The print server collector against a private cupsd, each figure beside a bare baseline of the
// same run:
//   poll/N        a poll that finds nothing new with N finished jobs in the history, against
//   bare/N        the single IPP request that asks CUPS for jobs past the newest;
//   jobs_to_rows  J finished jobs made into rows (the polls, state, delivery, every row committed),
//                 against
//   stream        J records streamed to the collection server on one connection until confirmed,
//                 and (counter cups_ms of jobs_to_rows) the same J jobs asked of CUPS with plain
//                 requests right after the collector (or before it, QMK_BENCH_CUPS_FIRST=1):
//                 their listing, then their attributes.
// Sizes: QMK_BENCH_HISTORY (default "1000,10000"), QMK_BENCH_JOBS (default 1000).

#include "BenchSupport.h"
#include "PrivateCupsd.h"
#include "collector/CollectorService.h"
#include "collector/RecordSender.h"
#include "shared/cupscounter/CupsJobs.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cups/cups.h>
#include <memory>

using namespace qmk;
using namespace qmk::collector;

namespace {

struct Setup {
    test::PrivateCupsd cupsd{30000};
    QString file;
    int history = 0;
    bool ok = false;

    Setup()
    {
        ok = cupsd.start() && cupsd.addQueue(QStringLiteral("raw"), false) &&
             cupsd.addQueue(QStringLiteral("office"));
        file = cupsd.pdf(1);
    }
    // Jobs sent held and canceled all at once: finished jobs in the history, quickly.
    void fillTo(int n)
    {
        cups_option_t* options = nullptr;
        const int count = cupsAddOption("job-hold-until", "indefinite", 0, &options);
        for (; history < n; ++history) {
            cupsPrintFile("raw", file.toUtf8().constData(), "bench", count, options);
        }
        cupsFreeOptions(count, options);
        cupsCancelJob("raw", CUPS_JOBID_ALL);
        cupsd.waitIdle(600000);
    }
};

Setup& setup()
{
    static auto s = std::make_unique<Setup>();
    return *s;
}

QList<int> sizes(const char* variable, const QList<int>& fallback)
{
    QList<int> n;
    for (const QByteArray& part : qgetenv(variable).split(',')) {
        if (part.toInt() > 0) {
            n << part.toInt();
        }
    }
    return n.isEmpty() ? fallback : n;
}

void bare(benchmark::State& state, int history)
{
    Setup& s = setup();
    s.fillTo(history);
    for (auto _ : state) {
        ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                     "ipp://localhost/");
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "first-job-id", s.history + 1);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                     "job-id");
        ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/"));
    }
}

void poll(benchmark::State& state, int history)
{
    Setup& s = setup();
    s.fillTo(history);
    Collector collector(std::nullopt, QString(), QStringLiteral("printsrv"));
    collector.poll();
    for (auto _ : state) {
        if (collector.poll().outcome != PollResult::Outcome::Polled) {
            state.SkipWithError("the poll failed");
            break;
        }
    }
}

QByteArray frameOf(int n)
{
    QByteArray r = bench::stampAt(qint64(n) * 1000) + "   1   1   1";
    r += QByteArray("office").leftJustified(64, ' ') + QByteArray("user").leftJustified(32, ' ') +
         QByteArray("pc").leftJustified(32, ' ');
    return '\x02' + r + '\x03';
}

void stream(benchmark::State& state, int jobs)
{
    for (auto _ : state) {
        state.PauseTiming();
        bench::BenchServer server;
        QList<QByteArray> frames;
        for (int i = 0; i < jobs; ++i) {
            frames << frameOf(i);
        }
        state.ResumeTiming();
        QString error;
        if (!sendRecords(frames, &error)) {
            state.SkipWithError(error.toStdString().c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * jobs);
}

ipp_t* getJobs()
{
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 "ipp://localhost/");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    return request;
}

// Milliseconds for the plain requests that tell the jobs first to last and what they printed.
double bareCupsMs(int first, int last)
{
    static const char* const listed[] = {"job-id", "job-state", "time-at-creation"};
    static const char* const printed[] = {"job-id",
                                          "job-state",
                                          "time-at-creation",
                                          "time-at-completed",
                                          "job-impressions-completed",
                                          "copies",
                                          "sides",
                                          "Duplex",
                                          "job-printer-uri",
                                          "job-originating-user-name",
                                          "job-originating-host-name"};
    QElapsedTimer timer;
    timer.start();
    ipp_t* request = getJobs();
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "first-job-id", first);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr,
                  listed);
    ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/"));
    for (int at = first; at <= last; at += 100) {
        request = getJobs();
        const int n = std::min(100, last - at + 1);
        ipp_attribute_t* ids =
            ippAddIntegers(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-ids", n, nullptr);
        for (int i = 0; i < n; ++i) {
            ippSetInteger(request, &ids, i, at + i);
        }
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 11,
                      nullptr, printed);
        ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/"));
    }
    return timer.nsecsElapsed() / 1e6;
}

void jobsToRows(benchmark::State& state, int jobs)
{
    Setup& s = setup();
    // QMK_BENCH_CUPS_FIRST=1: the plain requests go first, and CUPS has the jobs at hand when the
    // collector asks (it reads each job's attributes from its spool on the first request).
    const bool cupsFirst = qEnvironmentVariableIntValue("QMK_BENCH_CUPS_FIRST") == 1;
    double cupsMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench::BenchServer server;
        QTemporaryDir dir;
        StateFolder folder(dir.path());
        Collector first(std::nullopt, QString(), QStringLiteral("printsrv"));
        first.poll();
        folder.open();
        CollectorService service(folder, first.state(), QString(), QStringLiteral("printsrv"));
        for (int i = 0; i < jobs; ++i) {
            cupsPrintFile("office", s.file.toUtf8().constData(), "bench", 0, nullptr);
        }
        s.cupsd.waitIdle(600000);
        const int firstId = s.history + 1;
        s.history += jobs;
        if (cupsFirst) {
            cupsMs += bareCupsMs(firstId, s.history);
        }
        state.ResumeTiming();
        bool ok = true;
        for (int done = 0; done < jobs; done += Collector::kJobsPerPoll) {
            ok = ok && service.cycle();
        }
        if (!ok || !service.allDelivered() || !service.collector().state()->pending.isEmpty() ||
            service.collector().state()->settled.from <= s.history) {
            state.SkipWithError("the jobs were not all delivered");
            break;
        }
        state.PauseTiming();
        if (!cupsFirst) {
            cupsMs += bareCupsMs(firstId, s.history);
        }
        state.ResumeTiming();
    }
    state.counters["cups_ms"] = cupsMs / double(std::max<qint64>(state.iterations(), 1));
    state.SetItemsProcessed(state.iterations() * jobs);
}

} // namespace

int main(int argc, char** argv)
{
    if (!setup().ok) {
        std::fputs("bench_collector: a private cupsd cannot start\n", stderr);
        return 1;
    }
    for (int n : sizes("QMK_BENCH_HISTORY", {1000, 10000})) {
        benchmark::RegisterBenchmark(("bare/" + std::to_string(n)).c_str(), bare, n)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(200);
        benchmark::RegisterBenchmark(("poll/" + std::to_string(n)).c_str(), poll, n)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(200);
    }
    const int jobs = sizes("QMK_BENCH_JOBS", {1000}).first();
    benchmark::RegisterBenchmark("stream", stream, jobs)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2)
        ->UseRealTime();
    benchmark::RegisterBenchmark("jobs_to_rows", jobsToRows, jobs)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2)
        ->UseRealTime();
    const int rc = bench::benchMain(argc, argv);
    setup().cupsd.stop();
    return rc;
}
