// qmkConsole: the administrator's window onto the print database.

#include "console/gui/TMainForm.h"
#include "platform/StopSignal.h"
#include "shared/gui/GuiSupport.h"

#include <QApplication>
#include <QSocketNotifier>
#include <unistd.h>

using namespace qmk;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qmkConsole"));
    QApplication::setWindowIcon(programIcon());
    installQtTranslation();
    BoxOutput out;
    return runProgram(programs::qmkConsole, out, [] {
        console::TMainForm form;
        // SIGTERM or SIGINT closes the window like its menu does, so its state is kept.
        std::unique_ptr<QSocketNotifier> stop;
        if (StopSignal::install()) {
            stop = std::make_unique<QSocketNotifier>(StopSignal::readFd(), QSocketNotifier::Read);
            QObject::connect(stop.get(), &QSocketNotifier::activated, &form, [&form] {
                char signo = 0;
                (void)!read(StopSignal::readFd(), &signo, 1);
                form.close();
            });
        }
        form.show();
        QApplication::exec();
    });
}
