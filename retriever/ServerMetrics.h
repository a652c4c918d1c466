#pragma once
// The collection server's figures, as the metrics endpoint tells them in the Prometheus text
// format: counters the sessions and the writers add to as they go (atomics: no lock on the path
// of a record), and the gauges read when asked.

#include <QByteArray>
#include <QString>
#include <array>
#include <atomic>
#include <functional>

namespace qmk::retriever {

class ServerMetrics {
public:
    // Why records were not stored, as the label "reason" names it.
    enum class Refused {
        NegativeCount,   // the checks of RecordChecks
        CountAboveLimit, // MaxJobCount
        TimeStampAhead,
        Sender,   // not enrolled, revoked, or a record naming another computer
        Unusable, // an invalid time stamp, a row the database refused, an overlong frame
        Count
    };
    // RecordCheck's kind of refusal; Unusable for a kind it does not know.
    static Refused refusedOfKind(const QString& kind);
    // The reason's label ("negative_count"), in the metrics and the journal's QMK_REASON.
    static const char* label(Refused reason);

    void received(qint64 frames) { m_received += frames; }
    void refused(Refused reason, qint64 records = 1) { m_refused[size_t(reason)] += records; }
    void sessionOpened() { ++m_sessions; }
    void sessionClosed() { --m_sessions; }
    // A batch committed: its records stored, how long the writer waited for the database lock
    // (a console holding it) and how long the transaction took.
    void batchStored(qint64 records, qint64 lockWaitUs, qint64 commitUs);

    // What the server knows only when asked.
    struct Gauges {
        qint64 queued = 0;        // records received and waiting for a writer
        bool failing = false;     // the database takes no records now
        bool consoleLock = false; // a console holds the database lock
    };
    QByteArray text(const Gauges& gauges) const;

    static constexpr std::array<double, 9> kCommitBuckets{0.001, 0.0025, 0.005, 0.01, 0.025,
                                                          0.05,  0.1,    0.5,   2.5};

private:
    std::atomic<qint64> m_received{0};
    std::atomic<qint64> m_stored{0};
    std::array<std::atomic<qint64>, size_t(Refused::Count)> m_refused{};
    std::atomic<qint64> m_sessions{0};
    std::atomic<qint64> m_batches{0};
    std::atomic<qint64> m_lockWaitUs{0};
    std::atomic<qint64> m_commitUs{0};
    std::array<std::atomic<qint64>, kCommitBuckets.size()> m_commitBuckets{};
    std::atomic<qint64> m_lastStoreMs{0}; // since the epoch; 0: none stored yet
};

} // namespace qmk::retriever
