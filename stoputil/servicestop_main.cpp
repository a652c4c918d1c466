// qmkServiceStop: stops the collection service and shows what happens, then ends by itself;
// without a display it says each step on stderr and ends with 0 (stopped) or 1.

#include "shared/EntryRoutine.h"
#include "shared/gui/GuiSupport.h"
#include "stoputil/ServiceStopCommand.h"
#include "stoputil/ServiceStopForm.h"

#include <QApplication>
#include <QCoreApplication>

using namespace qmk;

int main(int argc, char** argv)
{
    if (!servicestop::hasDisplay()) {
        QCoreApplication app(argc, argv);
        StderrOutput out;
        int code = 1;
        const int guarded = runProgram(programs::qmkServiceStop, out, [&] {
            code = servicestop::stopWithoutWindow(ServiceControl(),
                                                  servicestop::TForm1::kStopWaitSeconds, stderr);
        });
        return guarded != 0 ? guarded : code;
    }
    QApplication app(argc, argv);
    QApplication::setWindowIcon(programIcon());
    BoxOutput out;
    return runProgram(programs::qmkServiceStop, out, [] {
        servicestop::TForm1 form;
        form.FormCreate();
        form.show();
        form.FormShow();
        QApplication::exec();
    });
}
