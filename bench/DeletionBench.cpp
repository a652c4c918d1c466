// Deleting print data as the console does (the delete trigger set aside, the totals of the whole
// months removed dropped), against a bare DELETE of the same rows on a copy without the totals
// triggers, in the same run. Every iteration works on two fresh copies of the sample database, one
// for each side; the copies are made outside the timed part and removed afterwards.
//
//   BM_DeleteVsBare/months:0    all records
//   BM_DeleteVsBare/months:12   the records of the first twelve months of the sample
//   BM_DeleteKeyIndexes/months/keys  the console's deletion alone, keys 0 on a copy whose
//                               indexes by key and time are replaced by those by user and by
//                               printer alone (as before them), 1 on a copy as it is
//
// Counters: console_s and bare_s (seconds of the delete, commit included) and ratio. The sample
// is named by QMK_BENCH_DATABASE and is only read; the
// copies go to QMK_BENCH_TMPDIR (default the system's temporary folder).

#include "OldIndexes.h"
#include "SampleDatabase.h"
#include "console/core/DataDeletion.h"
#include "shared/db/PrintDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <sqlite3.h>

using namespace qmk;
using namespace Qt::StringLiterals;

namespace {

QString samplePath()
{
    return bench::sampleDatabase();
}

QString tempFolder()
{
    const QString env = qEnvironmentVariable("QMK_BENCH_TMPDIR");
    return env.isEmpty() ? QDir::tempPath() : env;
}

// A copy of the sample, writable by its owner.
QString copySample(const QTemporaryDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    if (!QFile::copy(samplePath(), path)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(samplePath()));
        std::abort();
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

void execOrDie(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, error);
        std::abort();
    }
}

// The first instant of the month that follows the sample's first months.
QDateTime cutoffAfter(int months)
{
    PrintDatabase db(u"bench-cutoff"_s, samplePath());
    QSqlQuery q(db.database());
    q.exec(u"SELECT min(dbDateTime) FROM tblPrintingData"_s);
    q.next();
    const QDate first = fromDbDateTime(q.value(0).toString()).date();
    return QDateTime(QDate(first.year(), first.month(), 1).addMonths(months), QTime(0, 0));
}

double consoleDelete(const QString& path, const std::optional<QDateTime>& cutoff)
{
    PrintDatabase db(u"bench-delete"_s, path);
    QElapsedTimer timer;
    timer.start();
    console::deletePrintData(db.database(), cutoff);
    return double(timer.nsecsElapsed()) / 1e9;
}

double bareDelete(const QString& path, const std::optional<QDateTime>& cutoff)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    execOrDie(db, "PRAGMA synchronous = FULL");
    execOrDie(db, "DROP TRIGGER trgPrintingDataTotalsInsert; DROP TRIGGER "
                  "trgPrintingDataTotalsDelete");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       cutoff ? "DELETE FROM tblPrintingData WHERE dbDateTime < :dt"
                              : "DELETE FROM tblPrintingData",
                       -1, &st, nullptr);
    const QByteArray dt = cutoff ? toDbDateTime(*cutoff).toUtf8() : QByteArray();
    if (cutoff) {
        sqlite3_bind_text(st, sqlite3_bind_parameter_index(st, ":dt"), dt.constData(),
                          int(dt.size()), SQLITE_STATIC);
    }
    QElapsedTimer timer;
    timer.start();
    execOrDie(db, "BEGIN IMMEDIATE");
    if (sqlite3_step(st) != SQLITE_DONE) {
        std::fprintf(stderr, "bare delete: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
    execOrDie(db, "COMMIT");
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return seconds;
}

void BM_DeleteVsBare(benchmark::State& state)
{
    const int months = int(state.range(0));
    const std::optional<QDateTime> cutoff =
        months == 0 ? std::nullopt : std::optional(cutoffAfter(months));
    double console = 0;
    double bare = 0;
    for (auto _ : state) {
        QTemporaryDir dir(tempFolder() + u"/qmk-delete-XXXXXX"_s);
        // One copy at a time, so that the disk holds at most one besides the sample.
        const QString mine = copySample(dir, u"console.mdb"_s);
        console = consoleDelete(mine, cutoff);
        dir.remove();
        QTemporaryDir dir2(tempFolder() + u"/qmk-delete-XXXXXX"_s);
        const QString other = copySample(dir2, u"bare.mdb"_s);
        bare = bareDelete(other, cutoff);
        state.SetIterationTime(console);
    }
    state.counters["console_s"] = console;
    state.counters["bare_s"] = bare;
    state.counters["ratio"] = console / bare;
}

void BM_DeleteKeyIndexes(benchmark::State& state)
{
    const int months = int(state.range(0));
    const std::optional<QDateTime> cutoff =
        months == 0 ? std::nullopt : std::optional(cutoffAfter(months));
    double seconds = 0;
    for (auto _ : state) {
        QTemporaryDir dir(tempFolder() + u"/qmk-delete-XXXXXX"_s);
        const QString copy = copySample(dir, u"console.mdb"_s);
        {
            PrintDatabase upgraded(u"bench-upgrade"_s, copy); // the sample may be older
        }
        if (state.range(1) == 0) {
            sqlite3* db = nullptr;
            sqlite3_open_v2(copy.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
            execOrDie(db, bench::kWithoutKeyTimeIndexes);
            sqlite3_close(db);
        }
        seconds = consoleDelete(copy, cutoff);
        state.SetIterationTime(seconds);
    }
    state.counters["console_s"] = seconds;
}

BENCHMARK(BM_DeleteKeyIndexes)
    ->ArgNames({"months", "keys"})
    ->Args({12, 0})
    ->Args({12, 1})
    ->Iterations(1)
    ->Repetitions(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_DeleteVsBare)
    ->ArgName("months")
    ->Arg(0)
    ->Arg(12)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
