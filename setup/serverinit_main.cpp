// qmkServerInit: writes where the print database lies and the collection server's ports.

#include "setup/ServerInitForm.h"
#include "setup/SetupCommandLine.h"
#include "setup/SetupPaths.h"
#include "shared/EntryRoutine.h"
#include "shared/TdmRegistryCtl.h"
#include "shared/gui/GuiSupport.h"

#include <QApplication>
#include <cstdio>

using namespace qmk;

namespace {

// With options: the same settings without a window (no display needed).
int runWithoutWindow(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    StderrOutput out;
    int rc = 0;
    const int entry = runProgram(programs::qmkServerInit, out, [&] {
        const QString dir = QCoreApplication::applicationDirPath();
        QStringList arguments = QCoreApplication::arguments();
        arguments.removeFirst();
        const auto run = setup::runServerCommandLine(
            arguments, setup::iniFile(dir, QStringLiteral("qmkServerInit")), TdmRegistryCtl());
        for (const QString& message : run.messages) {
            std::fprintf(stderr, "qmkServerInit: %s\n", qPrintable(message));
        }
        rc = run.exitCode;
    });
    return entry != 0 ? entry : rc;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1) {
        return runWithoutWindow(argc, argv);
    }
    QApplication app(argc, argv);
    QApplication::setWindowIcon(programIcon());
    BoxOutput out;
    return runProgram(programs::qmkServerInit, out, [] {
        const QString dir = QCoreApplication::applicationDirPath();
        setup::TOKBottomDlg chooser;
        setup::server::TForm1 form(setup::serverDataFolder(dir),
                                   setup::iniFile(dir, QStringLiteral("qmkServerInit")), chooser);
        form.FormCreate();
        form.show();
        QApplication::exec();
    });
}
