#pragma once
// What the console's view benchmarks share: the periods they read and what a view shows first.

#include "console/core/SectionRollup.h"
#include "shared/Clock.h"
#include "shared/usage/JobList.h"
#include "shared/usage/UsageViews.h"

#include <benchmark/benchmark.h>

namespace qmk::bench {

// The months up to the last whole month before the current one; 0: all data; -1: a month from
// the 15th of the month before the last one (half of two months, read from the records).
inline qmk::Period periodOf(int months)
{
    const QDate today = Clock::now().date();
    const QDateTime end(QDate(today.year(), today.month(), 1), QTime(0, 0));
    if (months == 0) {
        return {QDateTime(QDate(2001, 1, 1), QTime(0, 0)), Clock::now().addYears(1)};
    }
    if (months < 0) {
        return {end.addMonths(-2).addDays(14), end.addMonths(-1).addDays(14)};
    }
    return {end.addMonths(-months), end};
}

// What the console reads under the lock, view after view: the job list's first page (through the
// reader, in a read transaction of its own, as the console reads it), a summing
// view whole (the sections views after a roll-up to level 2), for the first printer choice.
// Reports the rows read.
inline void firstScreens(benchmark::State& state, const QSqlDatabase& db, qmk::UsageView view,
                         const qmk::Period& period)
{
    using namespace console;
    const int printer = printerChoices(db).value(0).first;
    if (view == UsageView::Sections || view == UsageView::PrinterSections) {
        AssignTargetLevel(db, 2);
    }
    qint64 rows = 0;
    for (auto _ : state) {
        const ViewRows read = view == UsageView::Jobs
                                  ? JobListReader(JobListQuery(period)).nextPage(db, 256).rows
                                  : readUsageView(db, view, period, printer);
        benchmark::DoNotOptimize(read.value(0).value(1));
        rows = read.size();
    }
    state.counters["rows"] = double(rows);
}

} // namespace qmk::bench
