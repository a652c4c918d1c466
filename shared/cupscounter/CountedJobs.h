#pragma once
// What the counter remembers between polls, kept in the user store beside the totals and
// written in the same transaction, so that a job is never counted twice nor skipped.
//
// Jobs are known by (id, creation time). Every job of the user below `from` has been settled
// (counted, or purged before it was seen); of the jobs from `from` on, `counted` holds those
// already counted. `seen` is the highest id seen on the server and `seenCreated` its creation
// time: every job below `from` was created no later, so a job below `from` created later
// means the server started its ids again (a lost spool).

#include "shared/cupscounter/CupsJobs.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace qmk::cupscounter {

// Jobs that left the server's history before they were seen: ids first to last.
struct Gap {
    int first = 0;
    int last = 0;
    QDateTime noticed;
    bool operator==(const Gap&) const = default;
};

struct CountedJobs {
    int from = 1;
    int seen = 0;
    qint64 seenCreated = 0;
    QList<std::pair<int, qint64>> counted; // (id, creation time), in id order
    std::optional<Gap> lastGap;            // the latest gap noticed, for the status dialog

    bool operator==(const CountedJobs&) const = default;

    bool isCounted(int id, qint64 created) const;
    // The memory after a listing from `from` on of every job (all) and of the jobs this memory
    // counts (mine, a part of all): mine's finished jobs there are counted now, and the next
    // listing starts at mine's lowest unfinished job, or past the highest id seen, but never below
    // the server's lowest job.
    CountedJobs afterListing(const QList<JobRef>& all, const QList<JobRef>& mine,
                             const std::optional<JobRef>& lowest) const;
    QString toText() const;
    // nullopt for an empty or unreadable text.
    static std::optional<CountedJobs> fromText(const QString& text);
};

} // namespace qmk::cupscounter
