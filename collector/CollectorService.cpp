/*
 * Joins polling, saving and sending into one cycle and keeps them in the order that prevents lost
 * records. While the collector polls, it calls back after each part; pump then collects a finished
 * delivery, saves the state and starts the next delivery on another thread. That thread works on
 * its own copy of the records, so the state is touched by the calling thread alone. After the
 * poll, cycle keeps pumping until the buffer is empty or a delivery fails. A failed save sets
 * m_fatal, which is never cleared and ends the work.
 */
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

namespace {

// Test seam: QMK_COLLECTOR_KILL names a point at which the process ends as by kill -9.
void killAt(const char* point)
{
    if (qgetenv("QMK_COLLECTOR_KILL") == point) {
        std::raise(SIGKILL);
    }
}

} // namespace

CollectorService::CollectorService(StateFolder& folder, std::optional<CollectorState> state,
                                   QString cupsUser, QString serverName, int jobsPerRequest)
    : m_folder(folder), m_collector(std::move(state), std::move(cupsUser), std::move(serverName),
                                    Collector::kJobsPerPoll, jobsPerRequest)
{}

CollectorService::~CollectorService()
{
    // The result is left unread, so a delivery that ends here confirms nothing and its records
    // stay in the state file.
    if (m_sent.valid()) {
        m_sent.wait();
    }
}

// Needs a state in the collector. Both ways here ensure it: the poll calls back only once it has
// one, and cycle returns early without one.
bool CollectorService::save()
{
    if (!m_fatal.isEmpty()) {
        return false;
    }
    if (!m_folder.save(*m_collector.state())) {
        m_fatal = m_folder.error() + QStringLiteral("; the collector stops so as not to count jobs"
                                                    " it cannot remember");
        return false;
    }
    m_unsaved = false;
    return true;
}

void CollectorService::report(const PollResult& r)
{
    if (r.outcome == PollResult::Outcome::Unreachable) {
        // Only a change of message is logged, so an outage that gives the same error at every poll
        // leaves one line.
        if (r.error != m_cupsError) {
            logLine(QStringLiteral("CUPS cannot be reached: %1; polling on").arg(r.error));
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
    if (r.gap) {
        logLine(QStringLiteral("jobs %1 to %2 left CUPS's history before they were seen and are"
                               " not counted")
                    .arg(r.gap->first)
                    .arg(r.gap->last));
    }
    for (const QString& note : r.notes) {
        logLine(note);
    }
    // A poll that broke off may have seen only some of the held-back jobs, so its list is not
    // compared. An empty list is remembered too: the same note in polls 1 and 2, none in 3 and
    // again in 4 is logged twice.
    if (r.outcome != PollResult::Outcome::Unreachable && r.heldBack != m_heldBack) {
        for (const QString& note : r.heldBack) {
            logLine(note);
        }
        m_heldBack = r.heldBack;
    }
}

bool CollectorService::pump(bool wait)
{
    if (m_sent.valid()) {
        // During a poll an unfinished delivery is left alone, so that CUPS can be asked about the
        // next jobs meanwhile.
        if (!wait && m_sent.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            return true;
        }
        const Sent sent = m_sent.get();
        if (sent.ok) {
            killAt("after-ack"); // between the confirmation and the memory of it
            // Records are only added at the end of the buffer while a delivery runs, so its first
            // m_sending entries are still the ones that were sent. Code that reorders or removes
            // entries in between would confirm the wrong ones.
            m_collector.confirm(m_sending);
            m_unsaved = true;
        } else {
            if (m_sendError.isEmpty()) {
                logLine(QStringLiteral("%1; %2 records stay buffered and are sent again")
                            .arg(sent.error)
                            .arg(m_collector.state()->pending.size()));
            }
            m_sendError = sent.error;
            // Stops further deliveries in this cycle, which also ends the loop in cycle, as no new
            // future is started.
            m_sendFailed = true;
        }
        m_sending = 0;
    }
    const QList<PendingRecord>& pending = m_collector.state()->pending;
    if (m_sendFailed || pending.isEmpty()) {
        return true;
    }
    // A record goes out only once the state file holds it: after a kill it is sent again rather
    // than made again or lost.
    if (m_unsaved && !save()) {
        return false;
    }
    QList<QByteArray> frames;
    // With 2500 records waiting, successive calls send 1000, 1000 and 500. Each record of 158
    // bytes gets one byte in front and one behind, 160 in all.
    for (const PendingRecord& p : pending.mid(0, kBatch)) {
        frames << '\x02' + p.record + '\x03';
    }
    m_sending = frames.size();
    m_sent = std::async(std::launch::async, [frames = std::move(frames)] {
        Sent sent;
        sent.ok = sendRecords(frames, &sent.error);
        return sent;
    });
    return true;
}

bool CollectorService::cycle()
{
    m_sendFailed = false;
    // A copy, since the poll changes the state in place.
    const auto before = m_collector.state();
    const PollResult r = m_collector.poll([this] {
        // Set before pump runs, so that the new records are written to the file before they are
        // sent.
        m_unsaved = true;
        if (m_sent.valid()) {
            killAt("while-asking"); // a part delivered, the next one taken from CUPS
        }
        return pump(false);
    });
    report(r);
    // A failed save inside the callback ends the poll early but does not show in its outcome, so
    // it is checked here.
    if (!m_fatal.isEmpty()) {
        return false;
    }
    // A first run that has not reached CUPS has nothing to save or send; returning true lets the
    // service try again.
    if (!m_collector.state()) {
        return true;
    }
    // Catches changes that came without a callback, such as a first run's adopted jobs or settled
    // ids that moved on.
    if (m_collector.state() != before) {
        m_unsaved = true;
    }
    // What is left: the delivery under way, then the rest of the buffer.
    do {
        if (!pump(true)) {
            return false;
        }
    } while (m_sent.valid());
    // Writes the last confirmations, or a change that left nothing to send.
    if (m_unsaved && !save()) {
        return false;
    }
    if (!m_sendFailed && !m_sendError.isEmpty()) {
        logLine(QStringLiteral("the collection server took the buffered records"));
        m_sendError.clear();
    }
    return true;
}

} // namespace qmk::collector
