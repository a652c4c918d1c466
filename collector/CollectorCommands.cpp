#include "collector/CollectorCommands.h"

#include "collector/CollectorService.h"
#include "platform/MetricsEndpoint.h"
#include "platform/StopSignal.h"
#include "platform/SystemInfo.h"
#include "shared/PrintRecord.h"
#include "shared/TdmRegistryCtl.h"
#include "shared/cupscounter/CupsJobs.h"

#include <cstdio>
#include <poll.h>
#include <unistd.h>

namespace qmk::collector {

namespace {

void print(const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

QString describe(const QByteArray& record)
{
    const record::Decoded d = record::decode(record);
    const record::Extension& e = d.extension;
    return QStringLiteral("%1  pages %2  sides %3  sheets %4%5  colour %6  paper %7  printer"
                          " \"%8\"  user \"%9\"  computer \"%10\"")
        .arg(d.timeStamp ? d.timeStamp->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                         : QStringLiteral("(bad time stamp)"))
        .arg(d.documentPages)
        .arg(d.sidesOfPaper)
        .arg(d.sheetsOfPaper)
        .arg(e.pagesExact == false ? QStringLiteral(" (pages and sides at most)") : QString(),
             e.colorPages ? QString::number(*e.colorPages) : QStringLiteral("-"),
             e.mediaSize.isEmpty() ? QStringLiteral("-") : e.mediaSize)
        .arg(d.printerName, d.userName, d.computerName);
}

// Opens and locks the state folder and reads the state; nullopt (after saying why) when the
// collector cannot run on it.
std::optional<std::optional<CollectorState>> openState(StateFolder& folder)
{
    if (!folder.open()) {
        logLine(folder.error());
        return std::nullopt;
    }
    auto state = folder.load();
    if (!folder.loaded()) {
        logLine(folder.error());
        return std::nullopt;
    }
    // The result has two levels: an empty outer optional means the collector cannot run, while an
    // empty inner one means a first run. This return always fills the outer level, even when
    // nothing has been saved yet, so callers test the outer one and pass the inner one on.
    return state;
}

// Waits up to seconds, or until SIGTERM or SIGINT: false once one came.
bool sleepUnlessStopped(int seconds)
{
    pollfd p{StopSignal::readFd(), POLLIN, 0};
    // A result of 0 means the time ran out with nothing to read, so the loop goes on. Any other
    // result ends the service.
    return ::poll(&p, 1, seconds * 1000) == 0;
}

} // namespace

CollectorSetup CollectorSetup::fromSettings()
{
    const TdmRegistryCtl registry;
    CollectorSetup s;
    s.stateDir = registry.read(settings::CollectorStateDir);
    s.metricsListen = registry.read(settings::CollectorMetricsListen);
    const qint32 interval = registry.read(settings::CollectorInterval);
    s.intervalSeconds = interval > 0 ? interval : settings::CollectorInterval.fallback;
    s.cupsUser = cupscounter::CupsJobs::defaultUser();
    s.serverName = sys::computerName();
    bool ok = false;
    const int perRequest = qEnvironmentVariableIntValue("QMK_COLLECTOR_JOBS_PER_REQUEST", &ok);
    s.jobsPerRequest = ok && perRequest > 0 ? perRequest : cupscounter::CupsJobs::kIdsPerRequest;
    return s;
}

int runService(const CollectorSetup& setup)
{
    StopSignal::install();
    StateFolder folder(setup.stateDir);
    auto state = openState(folder);
    if (!state) {
        return 1;
    }
    logLine(QStringLiteral("counting the jobs of CUPS at %1 as %2 every %3 s; state in %4")
                .arg(cupscounter::CupsJobs::server(), setup.cupsUser)
                .arg(setup.intervalSeconds)
                .arg(setup.stateDir));
    CollectorService service(folder, std::move(*state), setup.cupsUser, setup.serverName,
                             setup.jobsPerRequest);
    CollectorMetrics metrics;
    service.setMetrics(&metrics);
    MetricsEndpoint endpoint(
        settings::CollectorMetricsListen.key(),
        {[&metrics] { return metrics.text(); }, [&metrics] { return metrics.unhealthy(); }});
    try {
        endpoint.open(setup.metricsListen);
    } catch (const std::exception& e) {
        logLine(QString::fromUtf8(e.what()));
        return 1;
    }
    do {
        if (!service.cycle()) {
            logLine(service.error());
            return 1;
        }
    } while (sleepUnlessStopped(setup.intervalSeconds));
    return 0;
}

int runOnce(const CollectorSetup& setup)
{
    StateFolder folder(setup.stateDir);
    auto state = openState(folder);
    if (!state) {
        return 1;
    }
    CollectorService service(folder, std::move(*state), setup.cupsUser, setup.serverName,
                             setup.jobsPerRequest);
    if (!service.cycle()) {
        logLine(service.error());
        return 1;
    }
    // The state is still empty when a first run did not reach CUPS; that counts as nothing
    // buffered.
    const qsizetype left =
        service.collector().state() ? service.collector().state()->pending.size() : 0;
    print(QStringLiteral("%1 records buffered").arg(left));
    // A failed delivery gives 1 although nothing is lost: the records stay in the state file for
    // the next run.
    return service.allDelivered() ? 0 : 1;
}

int runDry(const CollectorSetup& setup)
{
    StateFolder folder(setup.stateDir);
    auto state = folder.load();
    if (!folder.loaded()) {
        logLine(folder.error());
        return 1;
    }
    const qsizetype buffered = state ? state->pending.size() : 0;
    Collector collector(std::move(state), setup.cupsUser, setup.serverName, Collector::kJobsPerPoll,
                        setup.jobsPerRequest);
    const PollResult r = collector.poll();
    if (r.outcome == PollResult::Outcome::Unreachable) {
        logLine(QStringLiteral("CUPS cannot be reached: %1").arg(r.error));
        return 1;
    }
    if (r.outcome == PollResult::Outcome::Adopted) {
        print(QStringLiteral("first run: the %1 finished jobs in the history would be taken as"
                             " counted")
                  .arg(r.adopted));
    }
    for (const PendingRecord& p : collector.state()->pending.mid(buffered)) {
        print(QStringLiteral("job %1: %2").arg(p.id).arg(describe(p.record)));
    }
    for (const QString& note : r.notes + r.heldBack) {
        print(note);
    }
    if (r.noHistory) {
        print(QStringLiteral("CUPS keeps no finished jobs: jobs that finish between two polls"
                             " are missed"));
    }
    if (!r.missed.isEmpty()) {
        print(QStringLiteral("jobs %1 left the history unseen").arg(idRanges(r.missed)));
    }
    print(QStringLiteral("%1 new records, %2 jobs without pages, %3 held back; %4 buffered"
                         " before (dry run: nothing written or sent)")
              .arg(r.records)
              .arg(r.nothingPrinted)
              .arg(r.heldBack.size())
              .arg(buffered));
    return 0;
}

int showStatus(const CollectorSetup& setup)
{
    StateFolder folder(setup.stateDir);
    const auto state = folder.load();
    print(QStringLiteral("state folder: %1").arg(setup.stateDir));
    if (!folder.loaded()) {
        logLine(folder.error());
        return 1;
    }
    if (!state) {
        print(QStringLiteral("no state yet: the collector has not reached CUPS"));
        return 0;
    }
    const cupscounter::CountedJobs& s = state->settled;
    if (state->waiting) {
        print(QStringLiteral("jobs settled: every job up to %1 (the highest seen) that CUPS"
                             " showed, but %2 that wait (held, printing, or with names CUPS"
                             " hides); jobs CUPS never showed are not known")
                  .arg(s.seen)
                  .arg(state->waiting->size()));
    } else {
        print(QStringLiteral("jobs settled: every job below %1 and %2 from there; highest job"
                             " seen %3")
                  .arg(s.from)
                  .arg(s.counted.size())
                  .arg(s.seen));
    }
    print(
        QStringLiteral("records waiting for the collection server: %1").arg(state->pending.size()));
    if (!state->pending.isEmpty()) {
        print(QStringLiteral("oldest: %1").arg(describe(state->pending.first().record)));
    }
    if (state->missedJobs > 0) {
        print(QStringLiteral("%1 jobs left CUPS's history unseen; the latest: %2 (noticed %3)")
                  .arg(state->missedJobs)
                  .arg(idRanges(state->missed), state->missed.last().noticed.toString(
                                                    QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    } else if (s.lastGap) {
        print(QStringLiteral("jobs %1 to %2 left CUPS's history unseen (noticed %3)")
                  .arg(s.lastGap->first)
                  .arg(s.lastGap->last)
                  .arg(s.lastGap->noticed.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    } else {
        print(QStringLiteral("no jobs missed that CUPS showed"));
    }
    if (state->awaitingFirstJob) {
        print(QStringLiteral("CUPS had no job when the collector first ran and has shown none"
                             " since"));
    }
    if (state->idsRestarted.isValid()) {
        print(QStringLiteral("CUPS lost its history and numbered jobs from 1 again (noticed %1)")
                  .arg(state->idsRestarted.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    }
    return 0;
}

} // namespace qmk::collector
