// qmkAgent: delivers one print record (and any kept earlier) to the collection server, or keeps
// it in the buffer file. Runs queue on the "qmkAgent" lock, one after another.
// Usage: qmkAgent [TIMESTAMP PAGES SIDES [SHEETS [PRINTER WORDS...]]]

#include "agent/TDataModule1.h"
#include "shared/EntryRoutine.h"

#include <QCoreApplication>

using namespace qmk;
using qmk::agent::TDataModule1;

int main(int argc, char** argv)
{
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
