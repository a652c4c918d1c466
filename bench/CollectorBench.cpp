// The print server collector against a private cupsd, each figure beside a bare baseline of the
// same run:
//   poll/N        a poll that finds nothing new with N finished jobs in the history, against
//   bare/N        the single IPP request that asks CUPS for jobs past the newest;
//   poll_held/N   the same with a held job in front of N more finished jobs;
//   jobs_to_rows  J finished jobs made into rows (the polls, state, delivery, every row committed),
//                 against, in the same iteration, J records streamed to a fresh collection server
//                 on one connection until confirmed (counter stream_ms: the mean of one stream
//                 before the collector and one after it) and CUPS's own answers for
//                 the same jobs, asked as the collector asks them (the jobs with their figures,
//                 a hundred a request: counter cups_ms) and, for comparison, as the collector
//                 asked them before (the listing, then the figures by id a hundred at a time:
//                 counter by_id_ms); CUPS is started afresh before each, so that it reads every
//                 job's file once as it would for a backlog.
// Sizes: QMK_BENCH_HISTORY (default "1000,10000"), QMK_BENCH_JOBS (default 1000),
// QMK_BENCH_ROUNDS (iterations of jobs_to_rows, default 2); QMK_BENCH_CUPS_USER: see cupsUser(),
// QMK_BENCH_CUPS_ACCESS: see jobPrivateAccess().

#include "BenchSupport.h"
#include "PrivateCupsd.h"
#include "collector/CollectorService.h"
#include "shared/RecordDelivery.h"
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

// The user the collector asks CUPS as (QMK_BENCH_CUPS_USER; empty: the caller, who sent every
// job). Another user, as the service's own is, makes CUPS check for each job it lists whether
// that user may see its names; the private cupsd lets this one see them.
QString cupsUser()
{
    return qEnvironmentVariable("QMK_BENCH_CUPS_USER");
}

// The private cupsd's JobPrivateAccess: QMK_BENCH_CUPS_ACCESS, else "default USER" for another
// user.
QByteArray jobPrivateAccess()
{
    const QByteArray access = qgetenv("QMK_BENCH_CUPS_ACCESS");
    if (!access.isEmpty() || cupsUser().isEmpty()) {
        return access;
    }
    return "default " + cupsUser().toUtf8();
}

struct Setup {
    test::PrivateCupsd cupsd{30000, jobPrivateAccess()};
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

// Polls that find nothing; counters: the median poll and the slowest one (a request cupsd held up
// while busy with work of its own shows there).
void pollIdle(benchmark::State& state, Collector& collector)
{
    QList<double> ms;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const PollResult r = collector.poll();
        ms << double(timer.nsecsElapsed()) / 1e6;
        if (r.outcome != PollResult::Outcome::Polled || r.records > 0) {
            const std::string why = ("the poll failed or found jobs: " + r.error).toStdString();
            state.SkipWithError(why.c_str());
            break;
        }
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.isEmpty()) {
        state.counters["median_ms"] = ms[ms.size() / 2];
        state.counters["slowest_ms"] = ms.last();
    }
}

void poll(benchmark::State& state, int history)
{
    Setup& s = setup();
    s.fillTo(history);
    Collector collector(std::nullopt, cupsUser(), QStringLiteral("printsrv"));
    collector.poll();
    pollIdle(state, collector);
}

// A held job, then n more finished jobs: the held job stays in view, the others are settled.
void pollHeld(benchmark::State& state, int n)
{
    Setup& s = setup();
    const int held = s.cupsd.print(QStringLiteral("office"), s.file, {"-H", "indefinite"});
    s.history += 1;
    s.fillTo(s.history + n);
    Collector collector(std::nullopt, cupsUser(), QStringLiteral("printsrv"));
    collector.poll();
    pollIdle(state, collector);
    if (collector.state()->settled.from != held) {
        state.SkipWithError("the held job was not in view");
    }
    s.cupsd.cancel(held);
    s.cupsd.waitIdle(600000);
}

QByteArray frameOf(int n)
{
    QByteArray r = bench::stampAt(qint64(n) * 1000) + "   1   1   1";
    r += QByteArray("office").leftJustified(64, ' ') + QByteArray("user").leftJustified(32, ' ') +
         QByteArray("pc").leftJustified(32, ' ');
    return '\x02' + r + '\x03';
}

QString userAsked()
{
    return cupsUser().isEmpty() ? cupscounter::CupsJobs::defaultUser() : cupsUser();
}

// Milliseconds for CUPS's own answers about the jobs first to last, asked as the collector asks
// them (the jobs with their figures a hundred at a time, as its user) with nothing else around
// them; negative when CUPS did not answer for every job.
double pagesMs(int first, int last)
{
    QElapsedTimer timer;
    timer.start();
    cupscounter::CupsJobs cups(userAsked());
    const int limit = cupscounter::CupsJobs::kIdsPerRequest;
    qsizetype answered = 0;
    for (int next = first;;) {
        const auto page = cups.jobsPrintedFrom(next, limit);
        answered += page ? page->size() : 0;
        if (!page || page->size() < limit) {
            break;
        }
        next = page->last().id + 1;
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    return answered == last - first + 1 ? ms : -1;
}

// The same answers asked as the collector asked them before: the listing, then the jobs' figures
// by id a hundred at a time.
double byIdMs(int first, int last)
{
    QElapsedTimer timer;
    timer.start();
    cupscounter::CupsJobs cups(userAsked());
    const auto listed = cups.jobsFrom(first, false);
    QList<int> ids;
    for (const cupscounter::JobRef& j : listed.value_or(QList<cupscounter::JobRef>())) {
        ids << j.id;
    }
    qsizetype answered = 0;
    for (qsizetype at = 0; at < ids.size(); at += cupscounter::CupsJobs::kIdsPerRequest) {
        const auto part = cups.finishedJobs(ids.mid(at, cupscounter::CupsJobs::kIdsPerRequest));
        answered += part ? part->size() : 0;
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    return answered == last - first + 1 ? ms : -1;
}

// How many jobs cupsd answers for when a listing with the figures from first on sets no limit.
int unlimitedAnswer(int first)
{
    const QByteArray user = userAsked().toUtf8();
    const auto names = cupscounter::CupsJobs::printedAttributes();
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 "ipp://localhost/");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 user.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "first-job-id", first);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  int(names.size()), nullptr, names.data());
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    int n = 0;
    for (ipp_attribute_t* a = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER); a;
         a = ippFindNextAttribute(response, "job-id", IPP_TAG_INTEGER)) {
        ++n;
    }
    ippDelete(response);
    return n;
}

// Milliseconds for the stream baseline: n records on one connection to a fresh server until
// confirmed; negative on a failure.
double streamMs(int n)
{
    bench::BenchServer server;
    QList<QByteArray> frames;
    for (int i = 0; i < n; ++i) {
        frames << frameOf(i);
    }
    QElapsedTimer timer;
    timer.start();
    QString error;
    auto socket = connectToCollectionServer(&error);
    const bool sent =
        socket && deliverFrames(*socket, frames, delivery::ackTimeoutMs(frames.size()), &error);
    return sent ? double(timer.nsecsElapsed()) / 1e6 : -1;
}

// Each iteration: J new jobs printed, then (each on a freshly started cupsd, which has read none
// of the finished jobs' files yet) CUPS's bare answers about them, the stream of J records, and,
// timed, the collector turning them into committed rows. Every iteration's figures go to stderr.
void jobsToRows(benchmark::State& state, int jobs)
{
    Setup& s = setup();
    double cupsMs = 0;
    double byIdTotalMs = 0;
    double streamTotalMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        StateFolder folder(dir.path());
        Collector first(std::nullopt, cupsUser(), QStringLiteral("printsrv"));
        first.poll();
        folder.open();
        CollectorService service(folder, first.state(), cupsUser(), QStringLiteral("printsrv"));
        for (int i = 0; i < jobs; ++i) {
            cupsPrintFile("office", s.file.toUtf8().constData(), "bench", 0, nullptr);
        }
        s.cupsd.waitIdle(600000);
        const int firstId = s.history + 1;
        s.history += jobs;
        s.cupsd.stop();
        s.cupsd.start();
        const double byId = byIdMs(firstId, s.history);
        s.cupsd.stop();
        s.cupsd.start();
        const double cups = pagesMs(firstId, s.history);
        const double stream = streamMs(jobs);
        s.cupsd.stop();
        s.cupsd.start();
        // One collection server at a time: each takes the same ports and database file.
        auto server = std::make_unique<bench::BenchServer>();
        QElapsedTimer timer;
        timer.start();
        state.ResumeTiming();
        const auto busy = [&] {
            const auto& kept = service.collector().state();
            return kept->settled.from <= s.history || !kept->pending.isEmpty();
        };
        bool ok = true;
        int polls = 0;
        for (; ok && polls < 20 && busy(); ++polls) {
            ok = service.cycle();
        }
        state.PauseTiming();
        const double collectorMs = double(timer.nsecsElapsed()) / 1e6;
        server.reset();
        // The disk's speed drifts: the stream is timed before and after the collector.
        const double streamAfter = streamMs(jobs);
        if (!ok || busy() || !service.allDelivered() || cups < 0 || byId < 0 || stream < 0 ||
            streamAfter < 0) {
            state.SkipWithError("the jobs were not all asked about, streamed or delivered");
            break;
        }
        const double streamMean = (stream + streamAfter) / 2;
        std::fprintf(stderr,
                     "jobs_to_rows: collector %.0f ms in %d polls, stream %.0f/%.0f ms (rate ratio"
                     " %.2f), CUPS's answers %.0f ms (listed, then by id: %.0f ms; %d jobs in an"
                     " answer without a limit), collector / (stream + CUPS) %.2f, bound stream /"
                     " CUPS %.2f\n",
                     collectorMs, polls, stream, streamAfter, streamMean / collectorMs, cups, byId,
                     unlimitedAnswer(firstId), collectorMs / (streamMean + cups),
                     streamMean / cups);
        cupsMs += cups;
        byIdTotalMs += byId;
        streamTotalMs += streamMean;
        state.ResumeTiming();
    }
    const double n = double(std::max<qint64>(state.iterations(), 1));
    state.counters["cups_ms"] = cupsMs / n;
    state.counters["by_id_ms"] = byIdTotalMs / n;
    state.counters["stream_ms"] = streamTotalMs / n;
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
        benchmark::RegisterBenchmark(("poll_held/" + std::to_string(n)).c_str(), pollHeld, n)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(200);
    }
    const int jobs = sizes("QMK_BENCH_JOBS", {1000}).first();
    benchmark::RegisterBenchmark("jobs_to_rows", jobsToRows, jobs)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(sizes("QMK_BENCH_ROUNDS", {2}).first())
        ->UseRealTime();
    const int rc = bench::benchMain(argc, argv);
    setup().cupsd.stop();
    return rc;
}
