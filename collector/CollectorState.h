#pragma once
// What the collector keeps between polls and across restarts, in one file of its state folder
// written whole (a new file renamed over the old one), so that a job goes from "not yet seen" to
// "buffered" to "delivered" without ever being in neither or in both.
//
// settled and waiting: every job up to settled.seen (the highest id seen; settled.seenCreated the
// latest creation time seen) needs no more work (delivered, with nothing printed, or buffered in
// `pending`) but those of `waiting`: held or printing when last seen, or finished with names CUPS
// hid. settled.from is the lowest of them, or the id past the highest seen. A state written
// before the list of waiting jobs has none (nullopt) and keeps, in the CUPS counter's form, the
// settled jobs from `from` on in settled.counted instead; the next poll lists the jobs from
// `from` on once to tell which wait. pending: the records made from finished jobs that the
// collection server has not yet confirmed, oldest first.

#include "shared/cupscounter/CountedJobs.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace qmk::collector {

struct PendingRecord {
    int id = 0;
    qint64 created = 0;
    QByteArray record; // the 158-byte print record
    bool operator==(const PendingRecord&) const = default;
};

struct CollectorState {
    cupscounter::CountedJobs settled;
    std::optional<QList<cupscounter::JobRef>> waiting; // in id order
    QList<PendingRecord> pending;
    QDateTime idsRestarted; // when CUPS was last seen to start its job ids again
    // Jobs noticed as having left the history unseen: how many in all, and the latest ranges
    // (at most kMissedKept), oldest first.
    qint64 missedJobs = 0;
    QList<cupscounter::Gap> missed;
    static constexpr int kMissedKept = 50;
    // A first run found CUPS's history empty: the ids below the first job seen after it are
    // not known to be missed (they may be older than the collector).
    bool awaitingFirstJob = false;

    bool operator==(const CollectorState&) const = default;

    bool isPending(int id, qint64 created) const;
    bool isWaiting(int id) const;
    // Settled or buffered: the job needs no record.
    bool isKnown(int id, qint64 created) const;
    // The jobs up to `last` were seen, the latest made at `created`: all of them are settled but
    // those waiting.
    void seenUpTo(int last, qint64 created);
    // The job waits (again) / is settled.
    void wait(int id, qint64 created);
    void settle(int id);
    // The first n pending records were confirmed: they leave the buffer (their jobs stay
    // settled).
    void confirm(qsizetype n);
    // Jobs first to last left the history unseen.
    void miss(const cupscounter::Gap& gap);

    QByteArray toJson() const;
    // nullopt for a text that is not a state.
    static std::optional<CollectorState> fromJson(const QByteArray& text);

private:
    void updateFrom();
};

} // namespace qmk::collector
