#pragma once
// The print record an agent run is given on its command line, and the fixed-width texts built from
// it: the buffer line (record positions 1-126) and the frame sent to the server.

#include "shared/PrintRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qmk::agent {

struct AgentRecord {
    QByteArray stamp; // YYYYMMDDhhmmssffff, as given
    int pages = 0;
    int sides = 0;
    int sheets = 0;
    QString printer;
    // A record of the second version: what the counter source told beyond the counts.
    std::optional<record::Extension> extension = std::nullopt;
};

// The words after the first: time stamp, pages, sides, sheets, printer words. A record needs
// more than two words; a missing sheet count is 0 and a missing printer name empty. The printer
// words are joined, each followed by one blank. When the fifth word is "#2" (no CUPS queue name
// starts with "#"), the record is of the second version and the printer words follow three more:
// colour pages, exact ("1" or "0") and paper, each "-" when not told.
std::optional<AgentRecord> parseAgentWords(const QStringList& words);

// A count as the agent reads it: leading blanks, an optional sign, then digits up to the first
// other character; no digits give 0.
int leadingInteger(const QString& word);

// The most records one count is spread over (see splitToFit).
inline constexpr int kMaxParts = 1000;

// Counts beyond what four characters hold (above 9999, below -999) are spread over several
// records whose counts add up to the originals. The first keeps the time stamp; each further one
// is one millisecond later, or, when the last would fall on the next day, one millisecond earlier,
// so that every part stays on the day (month, year) of the original. A record that fits comes
// back alone.
// At most kMaxParts records are made: a count beyond what they hold (9,999,000 or -999,000), which
// no printer produces between two polls and which comes from a damaged counter, is cut to that
// bound; *clamped then tells the caller, which reports the original counts.
QList<AgentRecord> splitToFit(const AgentRecord& record, bool* clamped = nullptr);

// Record positions 1-126: time stamp, counts, printer name and user name; for a record of the
// second version its extension after them (positions 159-197 of the record).
QByteArray bufferLine(const AgentRecord& record, const QString& userName);
// STX, the line (padded to 126), the computer name and the line's extension, ETX: the 160-byte
// frame, or the 199-byte frame of the second version.
QByteArray frameFromLine(const QByteArray& line, const QString& computerName);

} // namespace qmk::agent
