// qmkWatcher: polls the user's print counters and hands each new print record to qmkAgent. It has
// no window; a tray icon shows it is there. It ends through qmkWatcherStop.

#include "shared/gui/GuiSupport.h"
#include "watcher/gui/TForm1.h"

#include <QApplication>

using namespace qmk;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(programIcon());
    BoxOutput out;
    return runProgram(programs::qmkWatcher, out, [] {
        watcher::TForm1 form;
        form.FormCreate();
        QApplication::exec();
    });
}
