// Test program: runs the common entry routine with one program's traits and a body that logs
// its start and end to a file and runs for HOLD_MS in between (-1: until it is killed); the time
// it runs is what a queued copy waits for.
// Usage: qmk_entry_probe PROGRAM LOGFILE HOLD_MS [throw]

#include "shared/EntryRoutine.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QThread>
#include <stdexcept>
#include <unistd.h>

using namespace qmk;

static void logLine(const QString& file, const QString& what)
{
    QFile f(file);
    if (f.open(QIODevice::Append)) {
        f.write(QStringLiteral("%1 %2\n").arg(getpid()).arg(what).toUtf8());
    }
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QMap<QString, const ProgramTraits*> traits{
        {"qmkConsole", &programs::qmkConsole},        {"qmkRetriever", &programs::qmkRetriever},
        {"qmkClientInit", &programs::qmkClientInit},  {"qmkServerInit", &programs::qmkServerInit},
        {"qmkWatcher", &programs::qmkWatcher},        {"qmkAgent", &programs::qmkAgent},
        {"qmkWatcherStop", &programs::qmkWatcherStop}};
    if (args.size() < 4 || !traits.contains(args[1])) {
        return 2;
    }
    StderrOutput out;
    return runProgram(*traits[args[1]], out, [&] {
        logLine(args[2], QStringLiteral("start"));
        const int holdMs = args[3].toInt();
        if (holdMs < 0) {
            for (;;) {
                ::pause();
            }
        }
        QThread::msleep(ulong(holdMs));
        if (args.size() > 4) {
            throw std::runtime_error("boom");
        }
        logLine(args[2], QStringLiteral("end"));
    });
}
