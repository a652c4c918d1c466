#pragma once
// What qmkPrintServerCollector does for each way it is started: as the service (a poll every
// CollectorInterval seconds until SIGTERM or SIGINT), once, as a dry run, or to show its state.

#include "shared/cupscounter/CupsJobs.h"

#include <QString>

namespace qmk::collector {

struct CollectorSetup {
    QString stateDir;
    int intervalSeconds = 10;
    QString cupsUser;      // the user CUPS is asked as
    QString serverName;    // the computer name of jobs sent on the print server itself
    QString metricsListen; // where the health check and metrics are served (empty: nowhere)
    // The jobs one request to CUPS asks about (QMK_COLLECTOR_JOBS_PER_REQUEST, for tests).
    int jobsPerRequest = cupscounter::CupsJobs::kIdsPerRequest;
    // From the machine store and the system.
    static CollectorSetup fromSettings();
};

// Each returns the program's exit code and writes what it has to say to stdout and stderr.
int runService(const CollectorSetup& setup);
int runOnce(const CollectorSetup& setup);
int runDry(const CollectorSetup& setup);
int showStatus(const CollectorSetup& setup);

} // namespace qmk::collector
