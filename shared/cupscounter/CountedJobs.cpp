/*
 * Decides which jobs are already counted, carries that memory forward after a listing, and
 * converts it to and from compact JSON. afterListing returns a new state and leaves this one
 * alone, so a caller can still ask the old state which finished jobs are new. toText and fromText
 * share the key names below: renaming one makes stored memories lose that field.
 */
#include "shared/cupscounter/CountedJobs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace qmk::cupscounter {

namespace {
const QString kFrom = QStringLiteral("from");
const QString kSeen = QStringLiteral("seen");
const QString kSeenCreated = QStringLiteral("seenCreated");
const QString kCounted = QStringLiteral("counted");
const QString kGap = QStringLiteral("gap");
const QString kFirst = QStringLiteral("first");
const QString kLast = QStringLiteral("last");
const QString kNoticed = QStringLiteral("noticed");
} // namespace

// With from 10 and seenCreated 500, job 7 created at 400 is settled; created at 600 it is not,
// unless counted lists it.
bool CountedJobs::isCounted(int id, qint64 created) const
{
    // The server leaves out a job's creation time now and then: a missing one matches.
    return (id < from && created <= seenCreated) ||
           std::any_of(counted.begin(), counted.end(), [&](const auto& c) {
               return c.first == id && (c.second == created || c.second == 0 || created == 0);
           });
}

// Example: all reaches id 8, and of mine 5 and 7 are finished and 6 is printing. seen becomes 8,
// from starts at 9 and drops to 6, and counted keeps only 7, since 5 now lies below from.
CountedJobs CountedJobs::afterListing(const QList<JobRef>& all, const QList<JobRef>& mine,
                                      const std::optional<JobRef>& lowest) const
{
    CountedJobs next = *this;
    bool newestWithoutTime = false;
    for (const JobRef& j : all) {
        if (j.id > next.seen) {
            next.seen = j.id;
            // Set anew at each higher id, so in the end it speaks for the highest new job alone.
            newestWithoutTime = j.created == 0;
        }
        next.seenCreated = std::max(next.seenCreated, j.created);
    }
    // The server leaves out a job's creation time now and then; every job it listed was made
    // before this moment.
    if (newestWithoutTime) {
        next.seenCreated = std::max(next.seenCreated, QDateTime::currentSecsSinceEpoch());
    }
    next.from = next.seen + 1;
    for (const JobRef& j : mine) {
        if (!j.finished()) {
            next.from = std::min(next.from, j.id);
        }
    }
    // No job below the server's lowest can still turn up. On a server without jobs from stays as
    // worked out above.
    if (lowest) {
        next.from = std::max(next.from, lowest->id);
    }
    next.counted.clear();
    for (const JobRef& j : mine) {
        if (j.finished() && j.id >= next.from) {
            next.counted.append({j.id, j.created});
        }
    }
    // A fixed order lets two memories compare equal whatever order the server listed the jobs in;
    // poll skips its write on that.
    std::sort(next.counted.begin(), next.counted.end());
    return next;
}

QString CountedJobs::toText() const
{
    QJsonArray jobs;
    for (const auto& [id, created] : counted) {
        jobs.append(QJsonArray{id, created});
    }
    QJsonObject o{{kFrom, from}, {kSeen, seen}, {kSeenCreated, seenCreated}, {kCounted, jobs}};
    if (lastGap) {
        o.insert(kGap, QJsonObject{{kFirst, lastGap->first},
                                   {kLast, lastGap->last},
                                   {kNoticed, lastGap->noticed.toString(Qt::ISODate)}});
    }
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Only from is required, as without it nothing is known to be settled. The other fields read as 0
// or empty when absent.
std::optional<CountedJobs> CountedJobs::fromText(const QString& text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    // JSON has one number type, so isDouble also accepts whole numbers.
    if (!o.value(kFrom).isDouble()) {
        return std::nullopt;
    }
    CountedJobs state;
    state.from = o.value(kFrom).toInt();
    state.seen = o.value(kSeen).toInt();
    state.seenCreated = o.value(kSeenCreated).toInteger();
    for (const QJsonValue& v : o.value(kCounted).toArray()) {
        const QJsonArray pair = v.toArray();
        state.counted.append({pair.at(0).toInt(), pair.at(1).toInteger()});
    }
    if (o.value(kGap).isObject()) {
        const QJsonObject g = o.value(kGap).toObject();
        state.lastGap = Gap{g.value(kFirst).toInt(), g.value(kLast).toInt(),
                            QDateTime::fromString(g.value(kNoticed).toString(), Qt::ISODate)};
    }
    return state;
}

} // namespace qmk::cupscounter
