#include "retriever/SenderWatch.h"

#include "retriever/ServerMetrics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qmk::retriever {

namespace {

constexpr auto kMinute = std::chrono::minutes(1);
constexpr double kWeight = 1.0 / 60; // a minute's share of the usual rate: about an hour's memory
constexpr size_t kKept = 4096;       // senders remembered before the ones idle for long go

QString fieldsOf(const QByteArray& record)
{
    const record::Decoded d = record::decode(record);
    return QStringLiteral("user \"%1\", printer \"%2\", time stamp \"%3\"")
        .arg(d.userName, d.printerName,
             QString::fromLatin1(record::slice(record, record::kTimeStamp)).trimmed());
}

// The sender's fields: its address, and the computer of its certificate or the one its record
// names.
journal::Fields senderFields(const AgentPeer& peer, const QString& recordComputer)
{
    journal::Fields fields{
        {"QMK_ADDRESS", peer.address},
        {"QMK_ENROLLED", peer.enrolled() ? QStringLiteral("1") : QStringLiteral("0")}};
    if (peer.enrolled()) {
        fields.push_back({"QMK_COMPUTER", peer.computer});
        fields.push_back({"QMK_CERTIFICATE", QString::fromLatin1(peer.serial)});
    } else if (!recordComputer.isEmpty()) {
        fields.push_back({"QMK_COMPUTER", recordComputer});
    }
    return fields;
}

} // namespace

SenderWatch::SenderWatch(Sink sink) : m_sink(std::move(sink))
{
    if (!m_sink) {
        m_sink = [](const QString& message, const journal::Fields& fields) {
            journal::send(journal::Priority::Warning, "qmkRetriever", message, fields);
        };
    }
}

QString SenderWatch::describe(const AgentPeer& peer, const QString& recordComputer)
{
    if (peer.enrolled()) {
        return QStringLiteral("%1 (certificate %2) at %3")
            .arg(peer.computer, QString::fromLatin1(peer.serial), peer.address);
    }
    return QStringLiteral("%1 (not enrolled; the record names the computer \"%2\")")
        .arg(peer.address, recordComputer);
}

template <class Map> void SenderWatch::prune(Map& map, Clock::time_point now)
{
    if (map.size() >= kKept) {
        std::erase_if(map, [now](const auto& e) {
            return now - e.second.reportedAt >= std::chrono::hours(1);
        });
    }
}

void SenderWatch::refused(const AgentPeer& peer, const QByteArray& record, const QString& kind,
                          const QString& reason, Clock::time_point now)
{
    const record::Decoded d = record::decode(record);
    const QString sender = describe(peer, d.computerName);
    QString line;
    journal::Fields fields = senderFields(peer, d.computerName);
    {
        std::lock_guard guard(m_mutex);
        prune(m_refusals, now);
        const QString key = (peer.enrolled() ? peer.computer : peer.address) + u'|' + kind;
        auto [it, first] = m_refusals.try_emplace(key, Refusals{now, 0});
        if (!first && now - it->second.reportedAt < kMinute) {
            ++it->second.since;
            return;
        }
        const qint64 before = first ? 0 : it->second.since;
        it->second = {now, 0};
        line =
            QStringLiteral("record refused from %1: %2: %3").arg(sender, reason, fieldsOf(record));
        fields.insert(fields.begin(), {"QMK_EVENT", QStringLiteral("record_refused")});
        fields.push_back({"QMK_REASON", QString::fromLatin1(ServerMetrics::label(
                                            ServerMetrics::refusedOfKind(kind)))});
        fields.push_back({"QMK_USER", d.userName});
        fields.push_back({"QMK_PRINTER", d.printerName});
        fields.push_back({"QMK_ALSO_REFUSED", QString::number(before)});
        if (before > 0) {
            line += QStringLiteral(" (and %1 more of this sender for a %2 since the last report)")
                        .arg(before)
                        .arg(kind);
        }
    }
    m_sink(line, fields);
}

double SenderWatch::threshold(const Rate& rate)
{
    return std::max(double(kBurstFloor), rate.usual * kBurstFactor);
}

void SenderWatch::roll(Rate& rate, Clock::time_point now)
{
    const auto minutes = (now - rate.minuteStart) / kMinute;
    if (minutes <= 0) {
        return;
    }
    const double last = std::min(double(rate.inMinute), threshold(rate));
    rate.usual = rate.usual * (1 - kWeight) + last * kWeight;
    // The minutes without a record since.
    rate.usual *= std::pow(1 - kWeight, double(std::min<qint64>(minutes - 1, 100000)));
    rate.minuteStart += minutes * kMinute;
    rate.inMinute = 0;
}

void SenderWatch::received(const AgentPeer& peer, qint64 count, Clock::time_point now)
{
    const QString sender = peer.enrolled() ? peer.computer : peer.address;
    QString line;
    journal::Fields fields;
    {
        std::lock_guard guard(m_mutex);
        if (m_rates.size() >= kKept) {
            std::erase_if(m_rates, [now](const auto& e) {
                return now - e.second.lastSeen >= std::chrono::hours(1);
            });
        }
        auto [it, first] = m_rates.try_emplace(sender);
        Rate& rate = it->second;
        if (first) {
            rate.minuteStart = now;
        }
        roll(rate, now);
        rate.lastSeen = now;
        rate.inMinute += count;
        if (double(rate.inMinute) <= threshold(rate) ||
            (rate.reported && now - rate.reportedAt < kMinute)) {
            return;
        }
        rate.reported = true;
        rate.reportedAt = now;
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(now - rate.minuteStart).count() + 1;
        line = QStringLiteral("a burst of records from %1: %2 in the last %3 seconds, where it"
                              " usually sends %4 a minute")
                   .arg(peer.enrolled() ? describe(peer, peer.computer) : peer.address)
                   .arg(rate.inMinute)
                   .arg(seconds)
                   .arg(rate.usual, 0, 'f', 1);
        fields = senderFields(peer, QString());
        fields.insert(fields.begin(), {"QMK_EVENT", QStringLiteral("burst")});
        fields.push_back({"QMK_RECORDS", QString::number(rate.inMinute)});
        fields.push_back({"QMK_SECONDS", QString::number(seconds)});
        fields.push_back({"QMK_USUAL_PER_MINUTE", QString::number(rate.usual, 'f', 1)});
    }
    m_sink(line, fields);
}

} // namespace qmk::retriever
