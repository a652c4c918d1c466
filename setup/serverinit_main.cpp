// qmkServerInit: writes where the print database lies and the collection server's ports.

#include "setup/core/SetupCommandLine.h"
#include "setup/core/SetupPaths.h"
#include "setup/gui/ServerInitForm.h"
#include "shared/TdmRegistryCtl.h"
#include "shared/gui/GuiSupport.h"

#include <QApplication>

using namespace qmk;

int main(int argc, char** argv)
{
    // argc counts the program name too, so a single argument is enough to take this path, which
    // returns before any QApplication is made.
    if (argc > 1) {
        // With options: the same settings without a window (no display needed).
        return setup::runWithoutWindow(argc, argv, programs::qmkServerInit,
                                       [](const QStringList& arguments, const QString& dir) {
                                           return setup::runServerCommandLine(
                                               arguments,
                                               setup::iniFile(dir, QStringLiteral("qmkServerInit")),
                                               TdmRegistryCtl());
                                       });
    }
    // Qt needs the application object before the icon, the message boxes and the forms can be
    // made.
    QApplication app(argc, argv);
    QApplication::setWindowIcon(programIcon());
    BoxOutput out;
    // The exit code is runProgram's: 1 when the lock is not obtained, 0 once the body has ended,
    // whatever exec() returned.
    return runProgram(programs::qmkServerInit, out, [] {
        const QString dir = QCoreApplication::applicationDirPath();
        // Declared before the form that is given it, so it is destroyed after the form.
        setup::TOKBottomDlg chooser;
        setup::server::TForm1 form(setup::serverDataFolder(dir),
                                   setup::iniFile(dir, QStringLiteral("qmkServerInit")), chooser);
        form.FormCreate();
        form.show();
        QApplication::exec();
    });
}
