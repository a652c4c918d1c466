// qmkPrintServerCollector: counts every user's print jobs on the print server's CUPS and delivers
// them to the collection server as print records. Without options it runs as the service until
// SIGTERM or SIGINT.
// Usage: qmkPrintServerCollector [--once | --dry-run | --status]

#include "collector/CollectorCommands.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

using namespace qmk::collector;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const QString mode = args.value(0);
    if (args.size() > 1 ||
        (!mode.isEmpty() && mode != QLatin1String("--once") && mode != QLatin1String("--dry-run") &&
         mode != QLatin1String("--status"))) {
        std::fputs(
            "usage: qmkPrintServerCollector [--once | --dry-run | --status]\n"
            "Counts the print jobs of every user finished on this print server's CUPS and\n"
            "sends them to the collection server. Without an option it polls every\n"
            "CollectorInterval seconds until stopped; --once polls and sends once,\n"
            "--dry-run shows what a poll would count and writes nothing, --status shows the\n"
            "buffer and the jobs missed.\n",
            stderr);
        return 2;
    }
    const CollectorSetup setup = CollectorSetup::fromSettings();
    if (mode == QLatin1String("--once")) {
        return runOnce(setup);
    }
    if (mode == QLatin1String("--dry-run")) {
        return runDry(setup);
    }
    if (mode == QLatin1String("--status")) {
        return showStatus(setup);
    }
    return runService(setup);
}
