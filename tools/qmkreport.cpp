// The console's usage views and fiscal-year tables on the command line, for scripted reports.
// Usage: qmkreport VIEW [--from YYYY-MM] [--to YYYY-MM | --all | --this-month | --last-month |
// --this-fiscal-year | --last-fiscal-year [--start M]] [--level N] [--printer NAME] [--text]
// [--bom] [--totals]
//   VIEW: jobs, user, printer, computer, section, printer-section, paper (the pages by size)
//        qmkreport fiscal-section --section "FULL NAME" --year YYYY [--start M] [--text]
//        qmkreport fiscal-printer --printer NAME --year YYYY [--start M] [--text]
//        (--this-fiscal-year or --last-fiscal-year in place of --year; a printer by its own
//        name or its group's)
//        (either with --pdf FILE: the table's printed report, as the console prints it, as PDF)
//        qmkreport dirsync-status [--text]: the directory sync's last run and its counts
//        qmkreport unsectioned [period] [--text]: the users who printed with no live section
// The period runs from the first day of --from to the end of --to (both default to the current
// month); --all is every record up to one year from now. A fiscal table is the console's grid of
// "部署別集計" or "プリンタ別集計": fiscal year YYYY from month M (default 4), its 14 rows
// (titles, twelve months, totals) with the pages of each month and of the same month a year
// earlier. Takes the console lock of the collection server (PortNumberConsole) around its reading
// of the database (DatabasePath). Prints CSV (UTF-8, a header line, every column of the console's
// grid including the hidden ones) or, with --text, columns aligned by display width (see
// ViewStream.h); --bom puts a UTF-8 byte-order mark first, --totals a totals row last ("合計").
// The lock is taken for each read (a page of the job list, a view, a table) and given back before
// what was read is written. Exit status 1 when the lock is refused, not answered in time or lost
// during a read, the database cannot be read or the section or printer is unknown; 2 on a wrong
// command line (an unknown option, a missing value, a month or year outside the console's years,
// a level below 1).

#include "shared/Clock.h"
#include "tools/qmkreport/ReportCommand.h"
#include "tools/qmkreport/ReportRun.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

using namespace qmk;
using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    // The PDF report draws text, which needs Qt's GUI side (offscreen: nothing is shown); the
    // tables as text do without it.
    const bool drawsPdf = std::any_of(argv + 1, argv + argc, [](const char* arg) {
        return std::strncmp(arg, "--pdf", 5) == 0 || std::strncmp(arg, "-pdf", 4) == 0;
    });
    if (drawsPdf && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Run from cron there is no session and so no XDG runtime folder, which Qt's GUI side asks
    // for (and warns about): a private one of this run's own, removed at the end.
    std::optional<QTemporaryDir> runtime;
    if (drawsPdf && qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        runtime.emplace(QDir::tempPath() + u"/qmkreport-runtime-XXXXXX"_s);
        if (runtime->isValid()) {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
        }
    }
    const std::unique_ptr<QCoreApplication> application =
        drawsPdf ? std::make_unique<QGuiApplication>(argc, argv)
                 : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication& app = *application;
    if (!Clock::fixFromEnvironment()) {
        return qmkreport::fail(u"QMK_NOW is no date and time (yyyy-MM-ddTHH:mm:ss)"_s, 2);
    }
    auto command = qmkreport::parseCommand(app.arguments(), Clock::now());
    if (const QString* message = std::get_if<QString>(&command)) {
        // A wrong command line exits 2; 1 stays for a refused lock or an unreadable database.
        return qmkreport::fail(*message, 2);
    }
    return qmkreport::runReport(std::get<qmkreport::ReportCommand>(command));
}
