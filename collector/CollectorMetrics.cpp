#include "collector/CollectorMetrics.h"

#include "platform/PrometheusText.h"

#include <QDateTime>

namespace qmk::collector {

void CollectorMetrics::acknowledged(qint64 records)
{
    m_acknowledged += records;
    m_lastDeliveryMs = QDateTime::currentMSecsSinceEpoch();
}

void CollectorMetrics::deliveryTried(bool failed)
{
    if (failed) {
        ++m_deliveryFailuresInARow;
    } else {
        m_deliveryFailuresInARow = 0;
    }
}

QByteArray CollectorMetrics::text() const
{
    using namespace prometheus;
    QByteArray out;
    single(out, "qmk_collector_jobs_seen_total", "counter",
           "Finished jobs taken from CUPS (recorded, or without a printed page).",
           m_jobsSeen.load());
    single(out, "qmk_collector_records_sent_total", "counter",
           "Records written to the collection server (a record sent again counts again).",
           m_sent.load());
    single(out, "qmk_collector_records_acknowledged_total", "counter",
           "Records the collection server acknowledged.", m_acknowledged.load());
    single(out, "qmk_collector_records_refused_total", "counter",
           "Records sent that the collection server did not acknowledge (they stay buffered).",
           m_refused.load());
    single(out, "qmk_collector_records_buffered", "gauge",
           "Records waiting to be delivered, as the state file holds them.", m_buffered.load());
    single(out, "qmk_collector_jobs_missed_total", "counter",
           "Jobs that left CUPS's history before they were seen (not counted).", m_missed.load());
    single(out, "qmk_collector_cups_poll_failures_total", "counter",
           "Polls that could not reach CUPS or were refused by it.", m_pollFailures.load());
    single(out, "qmk_collector_last_delivery_timestamp_seconds", "gauge",
           "When the collection server last acknowledged records (Unix time; 0: not yet).",
           double(m_lastDeliveryMs.load()) / 1e3);
    return out;
}

QString CollectorMetrics::unhealthy() const
{
    QStringList why;
    if (m_cupsFailuresInARow.load() >= kFailuresUnhealthy) {
        why << QStringLiteral("CUPS could not be reached in the last %1 polls")
                   .arg(m_cupsFailuresInARow.load());
    }
    if (m_deliveryFailuresInARow.load() >= kFailuresUnhealthy) {
        why << QStringLiteral("the collection server took no records in the last %1 deliveries")
                   .arg(m_deliveryFailuresInARow.load());
    }
    return why.join(QStringLiteral("; "));
}

} // namespace qmk::collector
