#pragma once
// The collector's work at each interval: poll CUPS and deliver the buffer oldest first, the
// delivery (RecordStream) on a thread of its own while the poll asks CUPS about the next jobs. A
// record is sent only once the state file holds it, and leaves the buffer only once the
// collection server has confirmed it. What goes wrong is written to stderr (the journal) once,
// when it starts; a state that cannot be written stops the collector.

#include "collector/Collector.h"
#include "collector/CollectorMetrics.h"
#include "collector/RecordStream.h"
#include "collector/StateFolder.h"
#include "platform/Journal.h"

#include <QString>
#include <QStringList>

namespace qmk::collector {

class CollectorService {
public:
    // folder: opened and locked; state: what it held (nullopt on a first run).
    // jobsPerRequest: the jobs of one request to CUPS, and so of one part delivered while the
    // next is asked about.
    CollectorService(StateFolder& folder, std::optional<CollectorState> state, QString cupsUser,
                     QString serverName,
                     int jobsPerRequest = cupscounter::CupsJobs::kIdsPerRequest);
    CollectorService(const CollectorService&) = delete;
    CollectorService& operator=(const CollectorService&) = delete;

    // One poll and delivery. False when the state could not be written: the collector must stop
    // (error() says why) rather than count without remembering.
    bool cycle();
    // The last cycle reached CUPS and the collection server took every record.
    bool allDelivered() const { return m_cupsError.isEmpty() && m_sendError.isEmpty(); }
    const QString& error() const { return m_fatal; }
    const Collector& collector() const { return m_collector; }
    // Where the cycles count what they do (none: nothing counted); set before the first.
    void setMetrics(CollectorMetrics* metrics) { m_metrics = metrics; }

private:
    void report(const PollResult& r);
    bool save();
    // Takes in what the stream reports (the records confirmed, a failure); false when it could
    // not write the state.
    bool takeProgress(RecordStream& stream);
    // takeProgress, then hands the stream the records buffered since the last call (with the
    // state, unless the state file holds it already); false when the state could not be written.
    bool handOn(RecordStream& stream);

    StateFolder& m_folder;
    Collector m_collector;
    CollectorMetrics* m_metrics = nullptr;
    bool m_unsaved = false;    // the state in memory differs from the state file
    qsizetype m_handed = 0;    // the first records of the buffer handed to this cycle's stream
    bool m_handedAny = false;  // records were handed to it (some may be confirmed since)
    bool m_sendFailed = false; // a delivery of this cycle failed: no more until the next cycle
    QString m_cupsError;
    QString m_sendError;
    QStringList m_heldBack;
    QString m_fatal;
};

// A line in the journal (or on stderr, with the program's name in front), with fields to filter
// on (QMK_EVENT=cups_unreachable).
void logLine(const QString& text, const journal::Fields& fields = {});
// Ranges of job ids as "5, 7, 9-12".
QString idRanges(const QList<cupscounter::Gap>& ranges);

} // namespace qmk::collector
