// The job list as CSV through the one reader for long lists, against the sqlite3 shell writing
// the same join as CSV, in the same run.
//
//   BM_JobListCsv      every record of the sample ("--all") through JobListStream (page by page,
//                      each page in a read transaction of its own) into /dev/null, then the
//                      sqlite3 shell (`sqlite3 -csv`) running the list as one statement into
//                      /dev/null; counters: the shell's time over ours (ratio, 0.8 or more is the
//                      aim), rows, and this process's peak resident memory (MB), which stays flat
//                      whatever the row count.
//   BM_QmkreportJobs   `qmkreport jobs --all` as a process into /dev/null, taking the console
//                      lock of a collection server running in this process for each page, then
//                      the shell again; counters: ratio, and the largest peak resident memory of
//                      the children (qmkreport's: the shell's is smaller).
//
// The sample database is named by QMK_BENCH_DATABASE (qmksample makes one).

#include "BenchSupport.h"
#include "SampleDatabase.h"
#include "shared/Clock.h"
#include "shared/db/PrintDatabase.h"
#include "shared/usage/JobListStream.h"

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

Period everything()
{
    return {QDateTime(QDate(2001, 1, 1), QTime(0, 0)), Clock::now().addYears(1)};
}

// The shell's seconds for the list of period as one statement, written as CSV to /dev/null; a
// negative value when it failed.
double shellSeconds(const QString& path, const Period& period)
{
    const QString sql =
        u"SELECT u.UserName, m.PrinterName, d.ComputerName, d.DocumentPages AS dp,"
        " d.SidesOfPaper, d.SheetsOfPaper AS sp,"
        " ROUND(CAST(d.DocumentPages - d.SheetsOfPaper AS REAL) / d.DocumentPages * 100, 1)"
        " AS rate, d.dbDateTime FROM tblPrintingData AS d INDEXED BY ixPrintingDataDateTime"
        " INNER JOIN tblUserInfo AS u ON d.UserID = u.UserID"
        " INNER JOIN tblPrintingMachineInfo AS m ON d.PrinterID = m.PrinterID"
        " WHERE d.dbDateTime >= '%1' AND d.dbDateTime < '%2'"
        " ORDER BY d.dbDateTime DESC, d.rowid DESC"_s.arg(toDbDateTime(period.start),
                                                          toDbDateTime(period.end));
    QProcess sqlite;
    sqlite.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    sqlite.start(u"sqlite3"_s, {u"-csv"_s, u"-header"_s, u"-readonly"_s, path, sql});
    if (!sqlite.waitForFinished(-1) || sqlite.exitCode() != 0) {
        return -1;
    }
    return double(t.nsecsElapsed()) / 1e9;
}

void BM_JobListCsv(benchmark::State& state)
{
    const QString path = bench::sampleDatabase();
    PrintDatabase db(u"bench"_s, path, PrintDatabase::Access::ReadOnly);
    const Period all = everything();
    std::FILE* out = std::fopen("/dev/null", "w");
    qint64 rows = 0;
    double ours = 0, shell = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        JobListStream stream(JobListQuery(all), kHeader, {});
        for (QByteArray piece = stream.next(db.database()); !piece.isEmpty();
             piece = stream.next(db.database())) {
            std::fwrite(piece.constData(), 1, size_t(piece.size()), out);
        }
        std::fflush(out);
        rows = stream.rows();
        ours = double(t.nsecsElapsed()) / 1e9;
        state.SetIterationTime(ours);
        shell = shellSeconds(path, all);
        if (shell < 0) {
            state.SkipWithError("the sqlite3 shell failed");
            break;
        }
    }
    std::fclose(out);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["rows"] = double(rows);
    state.counters["shell_s"] = shell;
    state.counters["ratio"] = shell / ours;
    state.counters["maxrss_MB"] = double(usage.ru_maxrss) / 1024.0;
}

void BM_QmkreportJobs(benchmark::State& state)
{
    const QString path = bench::sampleDatabase();
    const bench::BenchServer server(path);
    double ours = 0, shell = 0;
    for (auto _ : state) {
        QProcess report;
        report.setStandardOutputFile(QProcess::nullDevice());
        report.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer t;
        t.start();
        report.start(QStringLiteral(QMK_BIN_DIR "/qmkreport"), {u"jobs"_s, u"--all"_s});
        if (!report.waitForFinished(-1) || report.exitCode() != 0) {
            state.SkipWithError("qmkreport failed");
            break;
        }
        ours = double(t.nsecsElapsed()) / 1e9;
        state.SetIterationTime(ours);
        shell = shellSeconds(path, everything());
    }
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    state.counters["shell_s"] = shell;
    state.counters["ratio"] = shell / ours;
    state.counters["child_maxrss_MB"] = double(usage.ru_maxrss) / 1024.0;
}

BENCHMARK(BM_JobListCsv)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_QmkreportJobs)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    return bench::benchMain(argc, argv);
}
