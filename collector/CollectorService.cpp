#include "collector/CollectorService.h"

#include <cstdio>

namespace qmk::collector {

namespace {

const QLatin1String kStops("; the collector stops so as not to count jobs it cannot remember");

qint64 missedCount(const QList<cupscounter::Gap>& ranges)
{
    qint64 n = 0;
    for (const cupscounter::Gap& g : ranges) {
        n += qint64(g.last) - g.first + 1;
    }
    return n;
}

} // namespace

void logLine(const QString& text, const journal::Fields& fields)
{
    journal::send(fields.empty() ? journal::Priority::Info : journal::Priority::Warning,
                  "qmkPrintServerCollector", text, fields);
    std::fflush(stderr);
}

QString idRanges(const QList<cupscounter::Gap>& ranges)
{
    QStringList parts;
    for (const cupscounter::Gap& g : ranges) {
        parts << (g.first == g.last ? QString::number(g.first)
                                    : QStringLiteral("%1-%2").arg(g.first).arg(g.last));
    }
    return parts.join(QStringLiteral(", "));
}

CollectorService::CollectorService(StateFolder& folder, std::optional<CollectorState> state,
                                   QString cupsUser, QString serverName, int jobsPerRequest)
    : m_folder(folder), m_collector(std::move(state), std::move(cupsUser), std::move(serverName),
                                    Collector::kJobsPerPoll, jobsPerRequest)
{}

bool CollectorService::save()
{
    if (!m_fatal.isEmpty()) {
        return false;
    }
    if (!m_folder.save(*m_collector.state())) {
        m_fatal = m_folder.error() + kStops;
        return false;
    }
    m_unsaved = false;
    return true;
}

void CollectorService::report(const PollResult& r)
{
    if (r.outcome == PollResult::Outcome::Unreachable) {
        if (r.error != m_cupsError) {
            logLine(QStringLiteral("CUPS cannot be reached: %1; polling on").arg(r.error),
                    {{"QMK_EVENT", QStringLiteral("cups_unreachable")}});
        }
        m_cupsError = r.error;
    } else if (!m_cupsError.isEmpty()) {
        logLine(QStringLiteral("CUPS answers again"));
        m_cupsError.clear();
    }
    if (r.outcome == PollResult::Outcome::Adopted) {
        logLine(QStringLiteral("first run: the %1 finished jobs in CUPS's history are taken as"
                               " counted")
                    .arg(r.adopted));
    }
    if (r.idsRestarted) {
        logLine(QStringLiteral("CUPS lost its job history and numbers jobs from 1 again; jobs"
                               " that finished after the last poll and before that are lost"));
    }
    if (r.noHistory) {
        logLine(QStringLiteral("CUPS keeps no finished jobs (PreserveJobHistory No, or a history"
                               " shorter than a poll): jobs that finish between two polls leave"
                               " it unseen and are not counted"));
    }
    if (r.beforeFirstSeen) {
        logLine(QStringLiteral("jobs %1 finished before the first job this collector saw; they"
                               " may be older than its first run and are neither counted nor"
                               " reported as missed")
                    .arg(idRanges({*r.beforeFirstSeen})));
    }
    if (!r.missed.isEmpty()) {
        logLine(QStringLiteral("jobs %1 left CUPS's history before they were seen and are not"
                               " counted")
                    .arg(idRanges(r.missed)),
                {{"QMK_EVENT", QStringLiteral("jobs_missed")},
                 {"QMK_JOBS", QString::number(missedCount(r.missed))}});
    }
    for (const QString& note : r.notes) {
        logLine(note);
    }
    if (r.outcome != PollResult::Outcome::Unreachable && r.heldBack != m_heldBack) {
        for (const QString& note : r.heldBack) {
            logLine(note);
        }
        m_heldBack = r.heldBack;
    }
}

bool CollectorService::takeProgress(RecordStream& stream)
{
    const RecordStream::Progress p = stream.take();
    if (p.confirmed > 0) {
        m_collector.confirm(p.confirmed);
        m_handed -= p.confirmed;
        m_unsaved = true;
    }
    if (!p.saveError.isEmpty()) {
        m_fatal = p.saveError + kStops;
        return false;
    }
    if (!p.sendError.isEmpty() && !m_sendFailed) {
        if (m_sendError.isEmpty()) {
            logLine(QStringLiteral("%1; %2 records stay buffered and are sent again")
                        .arg(p.sendError)
                        .arg(m_collector.state()->pending.size()),
                    {{"QMK_EVENT", QStringLiteral("delivery_failed")},
                     {"QMK_BUFFERED", QString::number(m_collector.state()->pending.size())}});
        }
        m_sendError = p.sendError;
        m_sendFailed = true;
    }
    return true;
}

bool CollectorService::handOn(RecordStream& stream)
{
    if (!takeProgress(stream)) {
        return false;
    }
    const QList<PendingRecord>& pending = m_collector.state()->pending;
    if (m_sendFailed || pending.size() == m_handed) {
        return true;
    }
    QList<QByteArray> frames;
    for (const PendingRecord& p : pending.mid(m_handed)) {
        frames << '\x02' + p.record + '\x03';
    }
    m_handed = pending.size();
    m_handedAny = true;
    // A record goes out only once the state file holds it: after a kill it is sent again rather
    // than made again or lost.
    stream.hand(m_unsaved ? std::optional(*m_collector.state()) : std::nullopt, std::move(frames));
    return true;
}

bool CollectorService::cycle()
{
    m_sendFailed = false;
    m_handed = 0;
    m_handedAny = false;
    RecordStream stream(m_folder, m_metrics);
    // What was buffered before goes first, while the poll asks CUPS.
    if (m_collector.state() && !handOn(stream)) {
        return false;
    }
    const auto before = m_collector.state();
    const PollResult r = m_collector.poll([&] {
        m_unsaved = true;
        if (m_handedAny && qgetenv("QMK_COLLECTOR_KILL") == "while-asking") {
            stream.waitSent();
            killAt("while-asking"); // a part delivered, the next one taken from CUPS
        }
        return handOn(stream);
    });
    report(r);
    if (m_metrics && r.outcome == PollResult::Outcome::Unreachable) {
        m_metrics->pollFailed();
    } else if (m_metrics) {
        m_metrics->polled(r.records + r.nothingPrinted);
    }
    if (!m_fatal.isEmpty()) {
        return false;
    }
    if (!m_collector.state()) {
        return true;
    }
    if (m_collector.state() != before) {
        m_unsaved = true;
    }
    // What is left: the rest of the buffer, then the end of the stream.
    if (!handOn(stream)) {
        return false;
    }
    stream.finish();
    if (!takeProgress(stream) || (m_unsaved && !save())) {
        return false;
    }
    if (m_metrics) {
        if (m_handedAny) {
            m_metrics->deliveryTried(m_sendFailed);
        }
        m_metrics->stateIs(m_collector.state()->pending.size(), m_collector.state()->missedJobs);
    }
    if (!m_sendFailed && !m_sendError.isEmpty()) {
        logLine(QStringLiteral("the collection server took the buffered records"));
        m_sendError.clear();
    }
    return true;
}

} // namespace qmk::collector
