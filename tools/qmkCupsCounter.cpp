// qmkCupsCounter: one poll of the CUPS counter source for the present user, as the watcher runs
// it at each tick, for administrators checking a client. Prints what it counted and the totals.

#include "platform/SettingsStore.h"
#include "shared/cupscounter/CupsCounter.h"
#include "shared/cupscounter/CupsJobs.h"
#include "tools/CommandOutput.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

using namespace qmk;
using namespace qmk::cupscounter;

namespace {

using tools::print;

// A dash keeps the line readable when there is no printer name.
QString printerText(const QString& printer)
{
    return printer.isEmpty() ? QStringLiteral("-") : printer;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const bool dryRun = args == QStringList{QStringLiteral("--dry-run")};
    if (!args.isEmpty() && !dryRun) {
        std::fputs("usage: qmkCupsCounter [--dry-run]\n"
                   "Counts the present user's print jobs finished on the CUPS server (CUPS_SERVER)"
                   " since the last poll\ninto the user store; --dry-run counts without writing.\n",
                   stderr);
        return 2;
    }
    CupsCounter counter;
    print(stdout,
          QStringLiteral("server %1, user %2, store %3\n")
              .arg(CupsJobs::server(), counter.user(), SettingsStore::defaultFile(Root::User)));
    const PollResult r = counter.poll({dryRun, {}});
    if (r.outcome == PollResult::Outcome::Unreachable) {
        print(stderr, QStringLiteral("qmkCupsCounter: CUPS cannot be reached: %1\n").arg(r.error));
        return 1;
    }
    if (CupsJobs(counter.user()).userNames() == UserNames::Unauthenticated) {
        print(stdout, QStringLiteral("warning: CUPS takes jobs under any user name without "
                                     "authenticating (lp -U charges another user); see "
                                     "/usr/share/quillmark/cups/quillmark-policy.conf\n"));
    }
    if (r.idsRestarted) {
        print(stdout, QStringLiteral("the server lost its job history: its ids start again\n"));
    }
    if (r.gap) {
        print(stdout, QStringLiteral("jobs %1 to %2 left the history before they were counted\n")
                          .arg(r.gap->first)
                          .arg(r.gap->last));
    }
    if (r.outcome == PollResult::Outcome::Adopted) {
        print(stdout,
              QStringLiteral("first run: %1 jobs in the history taken as counted\n").arg(r.jobs));
    } else {
        print(stdout, QStringLiteral("counted %1 jobs: %2 pages%3, %4 sheets, printer %5\n")
                          .arg(r.jobs)
                          .arg(r.pages)
                          .arg(r.exact ? QString() : QStringLiteral(" at most"))
                          .arg(r.sheets)
                          .arg(printerText(r.printer)));
    }
    print(stdout, QStringLiteral("totals: %1 pages, %2 sheets, printer %3%4\n")
                      .arg(r.totalPages)
                      .arg(r.totalSheets)
                      .arg(printerText(r.totalPrinter),
                           dryRun ? QStringLiteral(" (dry run: nothing written)") : QString()));
    if (r.outcome == PollResult::Outcome::NotWritten) {
        print(stderr, QStringLiteral("qmkCupsCounter: %1\n").arg(r.error));
        return 1;
    }
    return 0;
}
