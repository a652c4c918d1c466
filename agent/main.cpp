// qmkAgent: delivers one print record (and any kept earlier) to the collection server, or keeps
// it in the buffer file. Runs queue on the "qmkAgent" lock, one after another.
// Usage: qmkAgent [TIMESTAMP PAGES SIDES [SHEETS [PRINTER WORDS...]]]

#include "agent/TDataModule1.h"
#include "shared/ClientEnrolment.h"
#include "shared/EntryRoutine.h"

#include <QCoreApplication>
#include <cstdio>
#include <unistd.h>

using namespace qmk;
using qmk::agent::TDataModule1;

int main(int argc, char** argv)
{
    // Installed setgid to the group that may read this computer's key: the key is read first,
    // and the group given up for the rest of the run.
    if (getegid() != getgid()) {
        loadDeliveryTls();
        if (setresgid(getgid(), getgid(), getgid()) != 0) {
            std::perror("qmkAgent: setresgid");
            return 1;
        }
    }
    QCoreApplication app(argc, argv);
    QStringList words;
    for (int i = 1; i < argc; ++i) {
        words << QString::fromLocal8Bit(argv[i]);
    }
    StderrOutput out;
    // A record reported lost makes the run fail, so that whoever started it can tell.
    bool lost = false;
    const int entry = runProgram(programs::qmkAgent, out, [&] {
        const TDataModule1 dataModule(words);
        lost = dataModule.lostRecord();
    });
    return entry != 0 ? entry : lost ? 1 : 0;
}
