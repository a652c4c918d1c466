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
    return runProgram(programs::qmkAgent, out, [&] { TDataModule1 dataModule(words); });
}
