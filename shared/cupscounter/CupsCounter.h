#pragma once
// The CUPS counter source: per user, the running totals PagesPrinted and SheetsPrinted and the
// last printer's PrinterName under kCounterKey in the user store, kept from the user's finished
// jobs on the CUPS server. Each poll lists only the jobs from the lowest one that may still be
// new, counts those that finished since the last poll, and adds them to the totals as the store
// holds them then (so a reset in the settings dialog holds).

#include "shared/cupscounter/CountedJobs.h"

#include <QString>
#include <functional>
#include <optional>

namespace qmk::cupscounter {

// The value of FPVersion that chooses this source, and its key (FPKeyMain and FPKeyPrint).
inline constexpr qint32 kSourceVersion = 3;
inline const QString kCounterKey = QStringLiteral("SOFTWARE\\Quillmark\\CupsCounter");

struct PollResult {
    enum class Outcome {
        Adopted,     // first run: the jobs in the history were taken as counted
        Counted,     // the jobs that finished since the last poll were counted (maybe none)
        Unreachable, // the server could not be reached or a request failed: nothing changed
        NotWritten,  // the store could not be written, or another poll wrote first: nothing changed
    };
    Outcome outcome = Outcome::Unreachable;
    QString error;
    int jobs = 0; // jobs counted (adopted, on a first run)
    int pages = 0;
    int sides = 0;
    int sheets = 0;
    int colorPages = 0;    // of the jobs that told their colour
    bool colorTold = true; // every job counted told its colour
    QString printer;       // the queue of the last of them that printed, if one did
    QString mediaSize;     // and its paper
    // The pages are exact; false when for a job neither its document (the client's CUPS no
    // longer had it) nor CUPS's own count told them, and they are the most it can have printed.
    bool exact = true;
    qint32 totalPages = 0;
    qint32 totalSheets = 0;
    QString totalPrinter;
    std::optional<Gap> gap;    // noticed at this poll
    bool idsRestarted = false; // the server lost its history and counts ids from 1 again

    bool reachable() const { return outcome != Outcome::Unreachable; }
};

class CupsCounter {
public:
    // user: the name the jobs were sent under; empty for the client library's user.
    explicit CupsCounter(QString user = QString());

    struct Options {
        bool dryRun = false; // count, but write nothing; the totals are what they would be
        // Runs inside the store transaction after the totals and before the memory of counted
        // jobs are written (tests end the process there).
        std::function<void()> insideWrite;
    };
    PollResult poll(const Options& options);
    PollResult poll() { return poll(Options()); }

    const QString& user() const { return m_user; }

private:
    QString m_user;
};

// The gap last noticed for the present user, for the status dialog.
std::optional<Gap> lastGap();

} // namespace qmk::cupscounter
