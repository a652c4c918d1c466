#pragma once
// qmkreport's command line: which view or fiscal table, over which period, written how.

#include "shared/usage/FiscalTable.h"
#include "shared/usage/Period.h"
#include "shared/usage/UsageViews.h"
#include "shared/usage/ViewStream.h"

#include <QDateTime>
#include <QStringList>
#include <optional>
#include <variant>

namespace qmk::qmkreport {

// A usage view by its name on the command line, and its header line.
struct ViewInfo {
    QString name;
    UsageView view;
    QStringList header;
};

// What a fiscal table asks for.
struct FiscalRequest {
    bool bySection = true;
    QString name;
    int year = 0;
    int startMonth = kDefaultStartMonth;
};

struct ReportCommand {
    std::optional<ViewInfo> view;        // a usage view, or
    std::optional<FiscalRequest> fiscal; // a fiscal table, or
    QString directory;                   // a table of the directory sync (ReportDirectory.h), or
    bool paper = false;                  // the pages by paper size (PaperUse.h)
    bool chargeBack = false;             // the charge-back per section and month
    bool costs = false;                  // a view or fiscal table with its costs
    Period period;
    int level = 1;
    QString printer; // printer-section's printer
    QString pdf;     // a fiscal table's printed report, or the charge-back, into this file
    StreamOptions output;
};

// The command of arguments (the program's name first), or the message of a wrong command line;
// --help prints the usage and ends the program.
std::variant<ReportCommand, QString> parseCommand(const QStringList& arguments,
                                                  const QDateTime& now);

} // namespace qmk::qmkreport
