#include "collector/CollectorService.h"

#include "collector/RecordSender.h"

#include <csignal>
#include <cstdio>

namespace qmk::collector {

void logLine(const QString& text)
{
    const QByteArray line = "qmkPrintServerCollector: " + text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

CollectorService::CollectorService(StateFolder& folder, std::optional<CollectorState> state,
                                   QString cupsUser, QString serverName)
    : m_folder(folder), m_collector(std::move(state), std::move(cupsUser), std::move(serverName))
{}

bool CollectorService::save()
{
    if (!m_folder.save(*m_collector.state())) {
        m_fatal = m_folder.error() + QStringLiteral("; the collector stops so as not to count jobs"
                                                    " it cannot remember");
        return false;
    }
    return true;
}

void CollectorService::report(const PollResult& r)
{
    if (r.outcome == PollResult::Outcome::Unreachable) {
        if (r.error != m_cupsError) {
            logLine(QStringLiteral("CUPS cannot be reached: %1; polling on").arg(r.error));
        }
        m_cupsError = r.error;
        return;
    }
    if (!m_cupsError.isEmpty()) {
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
    if (r.gap) {
        logLine(QStringLiteral("jobs %1 to %2 left CUPS's history before they were seen and are"
                               " not counted")
                    .arg(r.gap->first)
                    .arg(r.gap->last));
    }
    for (const QString& note : r.notes) {
        logLine(note);
    }
    if (r.heldBack != m_heldBack) {
        for (const QString& note : r.heldBack) {
            logLine(note);
        }
        m_heldBack = r.heldBack;
    }
}

bool CollectorService::deliver()
{
    while (!m_collector.state()->pending.isEmpty()) {
        QList<QByteArray> frames;
        for (const PendingRecord& p : m_collector.state()->pending.mid(0, kBatch)) {
            frames << '\x02' + p.record + '\x03';
        }
        QString error;
        if (!sendRecords(frames, &error)) {
            if (m_sendError.isEmpty()) {
                logLine(QStringLiteral("%1; %2 records stay buffered and are sent again")
                            .arg(error)
                            .arg(m_collector.state()->pending.size()));
            }
            m_sendError = error;
            return true;
        }
        // Test seam: ends the process between the confirmation and the memory of it.
        if (qEnvironmentVariableIsSet("QMK_COLLECTOR_KILL_AFTER_ACK")) {
            std::raise(SIGKILL);
        }
        m_collector.confirm(frames.size());
        if (!save()) {
            return false;
        }
    }
    if (!m_sendError.isEmpty()) {
        logLine(QStringLiteral("the collection server took the buffered records"));
        m_sendError.clear();
    }
    return true;
}

bool CollectorService::cycle()
{
    const auto before = m_collector.state();
    const PollResult r = m_collector.poll();
    report(r);
    if (m_collector.state() != before && !save()) {
        return false;
    }
    return !m_collector.state() || deliver();
}

} // namespace qmk::collector
