// qmkServerInit: writes where the print database lies and the collection server's ports.

#include "setup/core/SetupPaths.h"
#include "setup/gui/ServerInitForm.h"
#include "shared/gui/GuiSupport.h"

#include <QApplication>

using namespace qmk;

int main(int argc, char** argv)
{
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
