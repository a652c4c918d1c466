#pragma once
// A qmkreport command run against the print database (DatabasePath) under the console lock
// (PortNumberConsole), a lock for each read: the job list page by page, a summing view or a
// fiscal table at once. What was read is written after the lock is given back.

#include "tools/qmkreport/ReportCommand.h"

namespace qmk::qmkreport {

// The exit status: 0 written; 1 the lock refused or lost, the database unreadable, the section
// or printer unknown, the output not written. Messages go to stderr.
int runReport(const ReportCommand& command);

// Writes "qmkreport: message" to stderr; returns code.
int fail(const QString& message, int code = 1);

} // namespace qmk::qmkreport
