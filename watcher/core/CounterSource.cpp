#include "watcher/core/CounterSource.h"

#include "shared/cupscounter/CupsCounter.h"

namespace qmk::watcher {

std::optional<CounterSource> counterSource(int version)
{
    // The paths are kept exactly as the products write them ("FInePrinters" included); key names
    // compare without regard to letter case anyway.
    switch (version) {
    case 0:
        return CounterSource{
            0, QStringLiteral("FinePrint 2000"), QStringLiteral("SOFTWARE\\FinePrint2000"),
            QStringLiteral("SOFTWARE\\FinePrint2000\\FInePrinters\\FinePrint 2000")};
    case 1:
        return CounterSource{
            1, QStringLiteral("FinePrint 5"),
            QStringLiteral("SOFTWARE\\FinePrint Software\\FinePrint5"),
            QStringLiteral("SOFTWARE\\FinePrint Software\\FinePrint5\\FinePrinters\\FinePrint")};
    case 2:
        return CounterSource{2, QStringLiteral("Pagewell"), QStringLiteral("SOFTWARE\\Pagewell"),
                             QStringLiteral("SOFTWARE\\Pagewell")};
    case cupscounter::kSourceVersion:
        // Linux has none of the three products: the user's finished CUPS jobs are counted.
        return CounterSource{cupscounter::kSourceVersion, QStringLiteral("CUPS"),
                             cupscounter::kCounterKey, cupscounter::kCounterKey};
    default:
        return std::nullopt;
    }
}

} // namespace qmk::watcher
