#pragma once
// The collector's work at each interval: poll CUPS and deliver the buffer oldest first, the
// delivery on a thread of its own while the poll asks CUPS about the next jobs. A record is sent
// only once the state file holds it, and leaves the buffer only once the collection server has
// confirmed it. What goes wrong is written to stderr (the journal) once, when it starts; a state
// that cannot be written stops the collector.

#include "collector/Collector.h"
#include "collector/StateFolder.h"

#include <QString>
#include <QStringList>
#include <future>

namespace qmk::collector {

class CollectorService {
public:
    // folder: opened and locked; state: what it held (nullopt on a first run).
    // jobsPerRequest: the jobs of one request to CUPS, and so of one part delivered while the
    // next is asked about.
    CollectorService(StateFolder& folder, std::optional<CollectorState> state, QString cupsUser,
                     QString serverName,
                     int jobsPerRequest = cupscounter::CupsJobs::kIdsPerRequest);
    ~CollectorService();
    CollectorService(const CollectorService&) = delete;
    CollectorService& operator=(const CollectorService&) = delete;

    // One poll and delivery. False when the state could not be written: the collector must stop
    // (error() says why) rather than count without remembering.
    bool cycle();
    // The last cycle reached CUPS and the collection server took every record.
    bool allDelivered() const { return m_cupsError.isEmpty() && m_sendError.isEmpty(); }
    const QString& error() const { return m_fatal; }
    const Collector& collector() const { return m_collector; }

    // The most records sent on one connection.
    static constexpr int kBatch = 1000;

private:
    struct Sent {
        bool ok = false;
        QString error;
    };

    void report(const PollResult& r);
    bool save();
    // Takes the result of the delivery under way (waiting for it when wait is set, otherwise only
    // when it is done) and starts the next one with what is buffered; false when the state could
    // not be written.
    bool pump(bool wait);

    StateFolder& m_folder;
    Collector m_collector;
    bool m_unsaved = false;    // the state in memory differs from the state file
    std::future<Sent> m_sent;  // the delivery under way, if any
    qsizetype m_sending = 0;   // the records it sends: the first ones of the buffer
    bool m_sendFailed = false; // a delivery of this cycle failed: no more until the next cycle
    QString m_cupsError;
    QString m_sendError;
    QStringList m_heldBack;
    QString m_fatal;
};

// A line on stderr, with the program's name in front.
void logLine(const QString& text);

} // namespace qmk::collector
