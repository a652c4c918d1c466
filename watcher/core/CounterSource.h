#pragma once
// The counter sources: programs that keep a user's running page and sheet totals and the last
// printer's name in the user store, and the key paths where each keeps them.

#include <QString>
#include <optional>

namespace qmk::watcher {

struct CounterSource {
    int version; // the setting FPVersion
    QString name;
    QString keyMain;  // PagesPrinted and SheetsPrinted
    QString keyPrint; // PrinterName
};

// The source of an FPVersion value (0, 1, 2 or 3); nothing for another value.
std::optional<CounterSource> counterSource(int version);

} // namespace qmk::watcher
