#pragma once
// The collector's figures, as its metrics endpoint (CollectorMetricsListen) tells them, and its
// health: atomics the service's thread and the delivery's thread write and the endpoint's
// threads read, so that no lock is shared with a poll.

#include <QByteArray>
#include <QString>
#include <atomic>

namespace qmk::collector {

class CollectorMetrics {
public:
    // The polls (or deliveries) in a row that failed before the health check tells it: a single
    // failure is a blip that the next poll, an interval later, usually does not repeat.
    static constexpr int kFailuresUnhealthy = 2;

    // A poll reached CUPS (jobs: the finished jobs it took, recorded or without a printed page)
    // or did not.
    void polled(qint64 jobs)
    {
        m_jobsSeen += jobs;
        m_cupsFailuresInARow = 0;
    }
    void pollFailed()
    {
        ++m_pollFailures;
        ++m_cupsFailuresInARow;
    }
    // Records written to a connection to the collection server; acknowledged by it; sent and not
    // acknowledged (they stay buffered and go again).
    void sent(qint64 records) { m_sent += records; }
    void acknowledged(qint64 records);
    void refused(qint64 records) { m_refused += records; }
    // The end of a cycle that tried to deliver: whether the delivery failed.
    void deliveryTried(bool failed);
    // What the state holds after a cycle: the records waiting to be delivered and the jobs missed
    // in all.
    void stateIs(qint64 buffered, qint64 missedJobs)
    {
        m_buffered = buffered;
        m_missed = missedJobs;
    }

    QByteArray text() const;
    // Why the collector does not do its work now; empty while it does.
    QString unhealthy() const;

private:
    std::atomic<qint64> m_jobsSeen{0};
    std::atomic<qint64> m_pollFailures{0};
    std::atomic<int> m_cupsFailuresInARow{0};
    std::atomic<qint64> m_sent{0};
    std::atomic<qint64> m_acknowledged{0};
    std::atomic<qint64> m_refused{0};
    std::atomic<int> m_deliveryFailuresInARow{0};
    std::atomic<qint64> m_buffered{0};
    std::atomic<qint64> m_missed{0};
    std::atomic<qint64> m_lastDeliveryMs{0}; // since the epoch; 0: none yet
};

} // namespace qmk::collector
