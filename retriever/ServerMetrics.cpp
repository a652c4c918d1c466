#include "retriever/ServerMetrics.h"

#include <QDateTime>

namespace qmk::retriever {

namespace {

const char* const kReasons[] = {"negative_count", "count_above_limit", "time_stamp_ahead", "sender",
                                "unusable"};

void metric(QByteArray& out, const char* name, const char* type, const char* help)
{
    out += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}

QByteArray number(double value)
{
    return QByteArray::number(value, 'g', 12);
}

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
    QByteArray out;
    metric(out, "qmk_records_received_total", "counter", "Frames read from agent connections.");
    out += "qmk_records_received_total " + QByteArray::number(m_received.load()) + '\n';
    metric(out, "qmk_records_stored_total", "counter", "Records committed to the database.");
    out += "qmk_records_stored_total " + QByteArray::number(m_stored.load()) + '\n';
    metric(out, "qmk_records_refused_total", "counter", "Records not stored, by reason.");
    for (size_t i = 0; i < m_refused.size(); ++i) {
        out += QByteArray("qmk_records_refused_total{reason=\"") + kReasons[i] + "\"} " +
               QByteArray::number(m_refused[i].load()) + '\n';
    }
    metric(out, "qmk_records_queued", "gauge", "Records received and not stored yet.");
    out += "qmk_records_queued " + QByteArray::number(gauges.queued) + '\n';
    metric(out, "qmk_agent_sessions", "gauge", "Agent sessions open.");
    out += "qmk_agent_sessions " + QByteArray::number(m_sessions.load()) + '\n';
    metric(out, "qmk_batches_total", "counter",
           "Batches committed (records stored per batch:"
           " qmk_records_stored_total over this).");
    out += "qmk_batches_total " + QByteArray::number(m_batches.load()) + '\n';
    metric(out, "qmk_database_lock_wait_seconds_total", "counter",
           "Time the writers waited for the database lock (held by a console).");
    out +=
        "qmk_database_lock_wait_seconds_total " + number(double(m_lockWaitUs.load()) / 1e6) + '\n';
    metric(out, "qmk_commit_seconds", "histogram", "Time a batch's transaction took.");
    for (size_t i = 0; i < kCommitBuckets.size(); ++i) {
        out += "qmk_commit_seconds_bucket{le=\"" + number(kCommitBuckets[i]) + "\"} " +
               QByteArray::number(m_commitBuckets[i].load()) + '\n';
    }
    out += "qmk_commit_seconds_bucket{le=\"+Inf\"} " + QByteArray::number(m_batches.load()) + '\n';
    out += "qmk_commit_seconds_sum " + number(double(m_commitUs.load()) / 1e6) + '\n';
    out += "qmk_commit_seconds_count " + QByteArray::number(m_batches.load()) + '\n';
    metric(out, "qmk_last_store_timestamp_seconds", "gauge",
           "When the last batch was committed (Unix time; 0: none yet).");
    out += "qmk_last_store_timestamp_seconds " + number(double(m_lastStoreMs.load()) / 1e3) + '\n';
    metric(out, "qmk_database_failing", "gauge", "1 while the database takes no records.");
    out += QByteArray("qmk_database_failing ") + (gauges.failing ? "1" : "0") + '\n';
    metric(out, "qmk_console_lock_held", "gauge", "1 while a console holds the database lock.");
    out += QByteArray("qmk_console_lock_held ") + (gauges.consoleLock ? "1" : "0") + '\n';
    return out;
}

} // namespace qmk::retriever
