// qmkClientInit: writes what the watcher and the agent need on a client, enters the watcher in the
// logon start and starts it.

#include "setup/core/SetupCommandLine.h"
#include "setup/core/SetupPaths.h"
#include "setup/gui/ClientInitForm.h"
#include "shared/TdmRegistryCtl.h"
#include "shared/gui/GuiSupport.h"

#include <QApplication>

using namespace qmk;

int main(int argc, char** argv)
{
    if (argc > 1) {
        // With options: the same settings without a window (no display needed).
        return setup::runWithoutWindow(argc, argv, programs::qmkClientInit,
                                       [](const QStringList& arguments, const QString& dir) {
                                           return setup::runClientCommandLine(
                                               arguments, dir,
                                               setup::iniFile(dir, QStringLiteral("qmkClientInit")),
                                               TdmRegistryCtl());
                                       });
    }
    QApplication app(argc, argv);
    QApplication::setWindowIcon(programIcon());
    BoxOutput out;
    return runProgram(programs::qmkClientInit, out, [] {
        const QString dir = QCoreApplication::applicationDirPath();
        setup::TOKBottomDlg chooser;
        setup::client::TForm1 form(dir, setup::iniFile(dir, QStringLiteral("qmkClientInit")),
                                   chooser);
        form.FormCreate();
        form.show();
        QApplication::exec();
    });
}
