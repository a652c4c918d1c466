#pragma once
// What the collector keeps between polls and across restarts, in one file of its state folder
// written whole (a new file renamed over the old one), so that a job goes from "not yet seen" to
// "buffered" to "delivered" without ever being in neither or in both.
//
// settled: the jobs of every user that need no more work, in the CUPS counter's form (every
// job below `from`, and those of `counted` from `from` on): delivered, with nothing printed, or
// buffered in `pending`. pending: the records made from finished jobs that the collection
// server has not yet confirmed, oldest first.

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
    QList<PendingRecord> pending;
    QDateTime idsRestarted; // when CUPS was last seen to start its job ids again

    bool operator==(const CollectorState&) const = default;

    bool isPending(int id, qint64 created) const;
    // Settled or buffered: the job needs no record.
    bool isKnown(int id, qint64 created) const;
    // The first n pending records were confirmed: they leave the buffer (their jobs stay
    // settled).
    void confirm(qsizetype n);

    QByteArray toJson() const;
    // nullopt for a text that is not a state.
    static std::optional<CollectorState> fromJson(const QByteArray& text);
};

} // namespace qmk::collector
