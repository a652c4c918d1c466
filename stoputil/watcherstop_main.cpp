// qmkWatcherStop: asks the running qmkWatcher to end, through the stop flag in the settings.

#include "shared/gui/GuiSupport.h"
#include "stoputil/WatcherStopForm.h"

#include <QApplication>

using namespace qmk;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setWindowIcon(programIcon());
    BoxOutput out;
    return runProgram(programs::qmkWatcherStop, out, [] {
        watcherstop::TForm1 form;
        form.FormCreate();
        form.show();
        QApplication::exec();
    });
}
