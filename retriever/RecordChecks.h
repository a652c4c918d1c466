#pragma once
// What no printer and no honest agent sends: negative counts, a job of more pages, sides or
// sheets than MaxJobCount, a time stamp far ahead of the server's clock. Such a record is
// refused before it reaches the database (it adds no user and no printer either), reported, and
// counted as handled, so that the agent does not send it again and again.
//
// A count beyond what the four characters of a record hold reaches the server as the agent's
// split parts: consecutive records of one connection with the same names, their time stamps one
// millisecond apart. The parts of one split count as one job: their sums are held against the
// limit, so a split job within it is stored whole, and the part that takes one beyond it, and
// every further part, is refused.

#include "shared/PrintRecord.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace qmk::retriever {

struct RecordLimits {
    int maxJobCount = 0;
    qint64 maxAheadMs = 0; // how far a time stamp may be ahead of the server's clock

    // MaxJobCount as set (not above 0 reads as its fallback), and a day ahead: the record's
    // time is the client's local wall-clock time, which may be a time zone or two ahead.
    static RecordLimits fromSettings();
};

// The checks of one connection's records, in the order they come.
class RecordCheck {
public:
    explicit RecordCheck(RecordLimits limits) : m_limits(limits) {}

    struct Refusal {
        QString kind; // the same for every refusal of one rule: "negative count" ...
        QString reason;
    };
    // Why the record is refused; nothing when it may be stored. now: the server's local time.
    std::optional<Refusal> refuses(const record::Decoded& record, const QDateTime& now);

private:
    // Whether record continues the split job of the record before.
    bool continuesJob(const record::Decoded& record) const;

    const RecordLimits m_limits;
    // The job of the last record that was let through: its last part, and its sums so far.
    std::optional<record::Decoded> m_last;
    int m_step = 0; // +1 or -1 ms from part to part, once two parts are seen; 0 before
    qint64 m_pages = 0;
    qint64 m_sides = 0;
    qint64 m_sheets = 0;
};

} // namespace qmk::retriever
