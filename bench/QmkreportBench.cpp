// qmkreport's job list against the sqlite3 shell writing the same join as CSV, in the same run.
//
//   BM_JobListCsv   every record of the sample ("--all") streamed as qmkreport writes it, into
//                   /dev/null, and the sqlite3 shell (`sqlite3 -csv`) running the same statement
//                   into /dev/null right after; counters: the shell's time over ours (ratio, above
//                   0.5 is the aim), rows, and this process's peak resident memory (MB), which
//                   stays flat whatever the row count.
//
// The sample database is named by QMK_BENCH_DATABASE (qmksample makes one).

#include "SampleDatabase.h"
#include "shared/Clock.h"
#include "shared/db/PrintDatabase.h"
#include "shared/usage/UsageViews.h"
#include "shared/usage/ViewStream.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <sys/resource.h>

using namespace qmk;
using namespace Qt::StringLiterals;

namespace {

const QStringList kHeader{u"user"_s,  u"printer"_s, u"computer"_s, u"pages"_s,
                          u"sides"_s, u"sheets"_s,  u"rate"_s,     u"printed"_s};

void BM_JobListCsv(benchmark::State& state)
{
    const QString path = bench::sampleDatabase();
    PrintDatabase db(u"bench"_s, path);
    const Period all{QDateTime(QDate(2001, 1, 1), QTime(0, 0)), Clock::now().addYears(1)};
    std::FILE* out = std::fopen("/dev/null", "w");
    qint64 rows = 0;
    double ours = 0, shell = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QSqlQuery q = openUsageView(db.database(), UsageView::Jobs, all);
        const QString sql = q.lastQuery()
                                .replace(u":iistDate"_s, u"'%1'"_s.arg(toDbDateTime(all.start)))
                                .replace(u":iiedDate"_s, u"'%1'"_s.arg(toDbDateTime(all.end)));
        rows = streamView(q, UsageView::Jobs, kHeader, {}, out);
        std::fflush(out);
        ours = double(t.nsecsElapsed()) / 1e9;
        state.SetIterationTime(ours);

        QProcess sqlite;
        sqlite.setStandardOutputFile(QProcess::nullDevice());
        t.restart();
        sqlite.start(u"sqlite3"_s, {u"-csv"_s, u"-header"_s, u"-readonly"_s, path, sql});
        if (!sqlite.waitForFinished(-1) || sqlite.exitCode() != 0) {
            state.SkipWithError("the sqlite3 shell failed");
            break;
        }
        shell = double(t.nsecsElapsed()) / 1e9;
    }
    std::fclose(out);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["rows"] = double(rows);
    state.counters["shell_s"] = shell;
    state.counters["ratio"] = shell / ours;
    state.counters["maxrss_MB"] = double(usage.ru_maxrss) / 1024.0;
}

BENCHMARK(BM_JobListCsv)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
