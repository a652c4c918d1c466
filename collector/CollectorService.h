#pragma once
// The collector's work at each interval: poll CUPS, write the state, deliver the buffer oldest
// first, write the state again. What goes wrong is written to stderr (the journal) once, when it
// starts; a state that cannot be written stops the collector.

#include "collector/Collector.h"
#include "collector/StateFolder.h"

#include <QString>
#include <QStringList>

namespace qmk::collector {

class CollectorService {
public:
    // folder: opened and locked; state: what it held (nullopt on a first run).
    CollectorService(StateFolder& folder, std::optional<CollectorState> state, QString cupsUser,
                     QString serverName);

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
    void report(const PollResult& r);
    bool save();
    bool deliver();

    StateFolder& m_folder;
    Collector m_collector;
    QString m_cupsError;
    QString m_sendError;
    QStringList m_heldBack;
    QString m_fatal;
};

// A line on stderr, with the program's name in front.
void logLine(const QString& text);

} // namespace qmk::collector
