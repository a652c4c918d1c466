#include "retriever/ServerMetrics.h"

#include "platform/PrometheusText.h"

#include <QDateTime>

namespace qmk::retriever {

namespace {

const char* const kReasons[] = {"negative_count", "count_above_limit", "time_stamp_ahead", "sender",
                                "unusable"};

} // namespace

const char* ServerMetrics::label(Refused reason)
{
    return kReasons[size_t(reason)];
}

ServerMetrics::Refused ServerMetrics::refusedOfKind(const QString& kind)
{
    if (kind == u"negative count") {
        return Refused::NegativeCount;
    }
    if (kind == u"count above MaxJobCount") {
        return Refused::CountAboveLimit;
    }
    if (kind == u"time stamp ahead") {
        return Refused::TimeStampAhead;
    }
    return Refused::Unusable;
}

void ServerMetrics::batchStored(qint64 records, qint64 lockWaitUs, qint64 commitUs)
{
    m_stored += records;
    ++m_batches;
    m_lockWaitUs += lockWaitUs;
    m_commitUs += commitUs;
    for (size_t i = 0; i < kCommitBuckets.size(); ++i) {
        if (double(commitUs) <= kCommitBuckets[i] * 1e6) {
            ++m_commitBuckets[i];
        }
    }
    m_lastStoreMs = QDateTime::currentMSecsSinceEpoch();
}

QByteArray ServerMetrics::text(const Gauges& gauges) const
{
    using namespace prometheus;
    QByteArray out;
    single(out, "qmk_records_received_total", "counter", "Frames read from agent connections.",
           m_received.load());
    single(out, "qmk_records_stored_total", "counter", "Records committed to the database.",
           m_stored.load());
    describe(out, "qmk_records_refused_total", "counter", "Records not stored, by reason.");
    for (size_t i = 0; i < m_refused.size(); ++i) {
        sample(out, QByteArray("qmk_records_refused_total{reason=\"") + kReasons[i] + "\"}",
               m_refused[i].load());
    }
    single(out, "qmk_records_queued", "gauge", "Records received and not stored yet.",
           gauges.queued);
    single(out, "qmk_agent_sessions", "gauge", "Agent sessions open.", m_sessions.load());
    single(out, "qmk_batches_total", "counter",
           "Batches committed (records stored per batch:"
           " qmk_records_stored_total over this).",
           m_batches.load());
    single(out, "qmk_database_lock_wait_seconds_total", "counter",
           "Time the writers waited for the database lock (held by a console).",
           double(m_lockWaitUs.load()) / 1e6);
    describe(out, "qmk_commit_seconds", "histogram", "Time a batch's transaction took.");
    for (size_t i = 0; i < kCommitBuckets.size(); ++i) {
        sample(out, "qmk_commit_seconds_bucket{le=\"" + number(kCommitBuckets[i]) + "\"}",
               m_commitBuckets[i].load());
    }
    sample(out, "qmk_commit_seconds_bucket{le=\"+Inf\"}", m_batches.load());
    sample(out, "qmk_commit_seconds_sum", double(m_commitUs.load()) / 1e6);
    sample(out, "qmk_commit_seconds_count", m_batches.load());
    single(out, "qmk_last_store_timestamp_seconds", "gauge",
           "When the last batch was committed (Unix time; 0: none yet).",
           double(m_lastStoreMs.load()) / 1e3);
    single(out, "qmk_database_failing", "gauge", "1 while the database takes no records.",
           qint64(gauges.failing));
    single(out, "qmk_console_lock_held", "gauge", "1 while a console holds the database lock.",
           qint64(gauges.consoleLock));
    return out;
}

} // namespace qmk::retriever
