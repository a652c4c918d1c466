#pragma once
// A finished CUPS job as one print record of the second version: user and computer as CUPS
// recorded where the job came from, the queue as printer, the job's pages, sides and sheets,
// colour pages and paper size (JobFigures), and the completion time in local time. CUPS keeps whole
// seconds; the milliseconds are the job id's last three digits, so a record made again from the
// same job is identical, and two jobs that finished in the same second with the same user, printer
// and counts still make two rows.

#include "shared/cupscounter/CupsJobs.h"
#include "shared/cupscounter/JobFigures.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace qmk::collector {

struct JobRecord {
    enum class Kind {
        Record,         // record holds the print record
        NothingPrinted, // canceled or aborted before a page, or a queue that counts none
        HeldBack,       // CUPS did not show who printed it: counted once it does (note says why)
    };
    Kind kind = Kind::NothingPrinted;
    QByteArray record;
    QStringList notes; // what was cut or filled in, for the log
};

// serverName stands for jobs sent on the print server itself; figures: the job's (figuresOf).
JobRecord recordOf(const cupscounter::FinishedJob& job, const cupscounter::JobFigures& figures,
                   const QString& serverName);
// Whether a job will make a record (and so its figures are worth finding).
bool printedPages(const cupscounter::FinishedJob& job);

// YYYYMMDDhhmmssffff of a completion time (seconds since the epoch, shown in local time) with the
// job's milliseconds.
QByteArray stampOf(qint64 completed, int jobId);

} // namespace qmk::collector
