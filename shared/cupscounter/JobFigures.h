#pragma once
// Everything a record says of a finished CUPS job: its pages, sides and sheets (PrintedCounts:
// from the documents CUPS keeps of it where the job's options leave CUPS's own count unsure,
// else from that count), its colour pages and its paper size. Colour and paper are what the job
// asked for, not what the printer did: print-color-mode (or the driver's ColorModel option;
// colour counts every page, "auto" tells nothing) and media (or media-col, or the driver's
// PageSize), or the queue's default paper when the job names none, by its common name ("A4").

#include "shared/cupscounter/CupsJobs.h"
#include "shared/cupscounter/PrintedCounts.h"

#include <optional>

namespace qmk::cupscounter {

struct JobFigures {
    PrintedCounts counts;
    bool fromDocuments = false; // the counts are the documents' own
    std::optional<int> colorPages;
    QString mediaSize;
};

// The most of one document the counter reads (larger ones count by CUPS's figures alone).
inline constexpr qint64 kMaxDocumentBytes = 256LL * 1024 * 1024;

JobLayout layoutOf(const FinishedJob& job);
// Whether the job asked for colour: nothing when it does not say (or asked for "auto").
std::optional<bool> askedForColor(const FinishedJob& job);
// A paper name in its common form ("iso_a4_210x297mm", "a4" -> "A4"), or as given; at most 32
// characters.
QString paperName(const QString& media);
// Whether CUPS's own count can be unsure for the job, so that its documents are worth reading.
bool needsDocuments(const FinishedJob& job);

// The job's figures from its attributes alone: CUPS's count, the colour and the paper it names.
JobFigures figuresOfAttributes(const FinishedJob& job);
// The job's figures; cups is asked for its documents (when needed) and its queue's paper.
JobFigures figuresOf(const FinishedJob& job, CupsJobs& cups);

} // namespace qmk::cupscounter
