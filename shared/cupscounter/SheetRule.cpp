/*
 * Works out a job's paper in two steps: one function reads two-sidedness from the option texts,
 * the other takes that answer as a flag.
 */
#include "shared/cupscounter/SheetRule.h"

namespace qmk::cupscounter {

bool isTwoSided(const QString& sides, const QString& duplex)
{
    return sides.startsWith(QLatin1String("two-sided")) ||
           duplex == QLatin1String("DuplexNoTumble") || duplex == QLatin1String("DuplexTumble");
}

int sheetsOf(int impressions, int copies, bool twoSided)
{
    if (impressions <= 0) {
        return 0;
    }
    if (!twoSided) {
        return impressions;
    }
    // A copy count of zero or less is taken as one, which keeps the division defined.
    const qint64 n = copies > 0 ? copies : 1;
    // Rounds up: 7 impressions in 2 copies give 4 sides each, so 2 sheets a copy and 4 in all.
    const qint64 sidesPerCopy = (impressions + n - 1) / n;
    return int(n * ((sidesPerCopy + 1) / 2));
}

} // namespace qmk::cupscounter
