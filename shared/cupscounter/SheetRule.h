#pragma once
// Sheets of paper from what a finished CUPS job reports. CUPS's own sheet count is wrong for
// two-sided jobs, so it is worked out from the printed sides, the copies and two-sidedness.

#include <QString>

namespace qmk::cupscounter {

// Two-sided when the job's sides start with "two-sided" or its Duplex option says so: a queue's
// default arrives as sides, a job's "-o Duplex=..." as Duplex alone.
bool isTwoSided(const QString& sides, const QString& duplex);

// Sheets for impressions (printed sides, copies included) in copies: one side per sheet, or
// for two-sided printing each copy's sides two to a sheet (an odd side takes a sheet of its own).
int sheetsOf(int impressions, int copies, bool twoSided);

} // namespace qmk::cupscounter
