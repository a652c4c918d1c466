// qmkServiceStop: stops the collection service and shows what happens, then ends by itself.

#include "shared/gui/GuiSupport.h"
#include "stoputil/ServiceStopForm.h"

#include <QApplication>

using namespace qmk;

int main(int argc, char** argv)
{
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
