#include "collector/CollectorState.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <utility>

namespace qmk::collector {

namespace {
const QString kSettled = QStringLiteral("settled");
const QString kPending = QStringLiteral("pending");
const QString kRestarted = QStringLiteral("idsRestarted");
const QString kWaiting = QStringLiteral("waiting");
const QString kMissed = QStringLiteral("missed");
const QString kMissedJobs = QStringLiteral("missedJobs");
const QString kAwaitingFirst = QStringLiteral("awaitingFirstJob");

// Where job id is, or would go, in the waiting list (in id order).
template <class List> auto waitingAt(List& waiting, int id)
{
    return std::lower_bound(waiting.begin(), waiting.end(), id,
                            [](const cupscounter::JobRef& j, int other) { return j.id < other; });
}
} // namespace

bool CollectorState::isPending(int id, qint64 created) const
{
    // A missing creation time matches, as in the settled memory.
    return std::any_of(pending.begin(), pending.end(), [&](const PendingRecord& p) {
        // Ids can start again at 1, so job 5 created at 1000 and job 5 created at 9000 are
        // different jobs. Passing 0 asks by id alone.
        return p.id == id && (p.created == created || p.created == 0 || created == 0);
    });
}

bool CollectorState::isWaiting(int id) const
{
    if (!waiting) {
        return false;
    }
    const auto at = waitingAt(std::as_const(*waiting), id);
    return at != waiting->cend() && at->id == id;
}

bool CollectorState::isKnown(int id, qint64 created) const
{
    if (isPending(id, created)) {
        return true;
    }
    if (!waiting) {
        return settled.isCounted(id, created);
    }
    // A missing creation time matches; a later one than any seen is a job of a new numbering.
    return id <= settled.seen && created <= settled.seenCreated && !isWaiting(id);
}

void CollectorState::seenUpTo(int last, qint64 created)
{
    if (!waiting) {
        waiting.emplace();
    }
    settled.counted.clear();
    settled.seen = std::max(settled.seen, last);
    settled.seenCreated = std::max(settled.seenCreated, created);
    updateFrom();
}

void CollectorState::wait(int id, qint64 created)
{
    if (!waiting) {
        waiting.emplace();
    }
    const auto at = waitingAt(*waiting, id);
    if (at != waiting->end() && at->id == id) {
        at->created = created;
    } else {
        waiting->insert(at, cupscounter::JobRef{id, created, 0});
    }
    updateFrom();
}

void CollectorState::settle(int id)
{
    if (waiting) {
        const auto at = waitingAt(*waiting, id);
        if (at != waiting->end() && at->id == id) {
            waiting->erase(at);
        }
        updateFrom();
    }
}

void CollectorState::updateFrom()
{
    settled.from = waiting->isEmpty() ? settled.seen + 1 : waiting->first().id;
}

void CollectorState::confirm(qsizetype n)
{
    // Counts from the oldest; an n of 10 with 3 records empties the buffer.
    pending.remove(0, std::min(n, pending.size()));
}

void CollectorState::miss(const cupscounter::Gap& gap)
{
    missedJobs += gap.last - gap.first + 1;
    missed.append(gap);
    if (missed.size() > kMissedKept) {
        missed.remove(0, missed.size() - kMissedKept);
    }
    settled.lastGap = gap;
}

QByteArray CollectorState::toJson() const
{
    QJsonArray records;
    for (const PendingRecord& p : pending) {
        records.append(QJsonArray{p.id, p.created, QString::fromLatin1(p.record.toBase64())});
    }
    const QJsonObject settledObject = QJsonDocument::fromJson(settled.toText().toUtf8()).object();
    QJsonObject o{{kSettled, settledObject}, {kPending, records}};
    if (waiting) {
        QJsonArray jobs;
        for (const cupscounter::JobRef& j : *waiting) {
            jobs.append(QJsonArray{j.id, j.created});
        }
        o.insert(kWaiting, jobs);
    }
    if (idsRestarted.isValid()) {
        o.insert(kRestarted, idsRestarted.toString(Qt::ISODate));
    }
    if (missedJobs > 0) {
        QJsonArray ranges;
        for (const cupscounter::Gap& g : missed) {
            ranges.append(QJsonArray{g.first, g.last, g.noticed.toString(Qt::ISODate)});
        }
        o.insert(kMissed, ranges);
        o.insert(kMissedJobs, missedJobs);
    }
    if (awaitingFirstJob) {
        o.insert(kAwaitingFirst, true);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<CollectorState> CollectorState::fromJson(const QByteArray& text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    if (!doc.isObject() || !doc.object().value(kSettled).isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    const auto settled = cupscounter::CountedJobs::fromText(QString::fromUtf8(
        QJsonDocument(o.value(kSettled).toObject()).toJson(QJsonDocument::Compact)));
    if (!settled) {
        return std::nullopt;
    }
    CollectorState state;
    state.settled = *settled;
    for (const QJsonValue& v : o.value(kPending).toArray()) {
        const QJsonArray a = v.toArray();
        const QByteArray record = QByteArray::fromBase64(a.at(2).toString().toLatin1());
        if (a.size() != 3 || record.isEmpty()) {
            return std::nullopt;
        }
        state.pending.append({a.at(0).toInt(), a.at(1).toInteger(), record});
    }
    if (o.value(kWaiting).isArray()) {
        state.waiting.emplace();
        for (const QJsonValue& v : o.value(kWaiting).toArray()) {
            const QJsonArray a = v.toArray();
            state.waiting->append({a.at(0).toInt(), a.at(1).toInteger(), 0});
        }
    }
    state.idsRestarted = QDateTime::fromString(o.value(kRestarted).toString(), Qt::ISODate);
    for (const QJsonValue& v : o.value(kMissed).toArray()) {
        const QJsonArray a = v.toArray();
        state.missed.append({a.at(0).toInt(), a.at(1).toInt(),
                             QDateTime::fromString(a.at(2).toString(), Qt::ISODate)});
    }
    state.missedJobs = o.value(kMissedJobs).toInteger();
    state.awaitingFirstJob = o.value(kAwaitingFirst).toBool();
    return state;
}

} // namespace qmk::collector
