#include "stoputil/ServiceStopCommand.h"

#include "stoputil/ServiceStopForm.h"
#include "stoputil/ServiceStopTexts.h"

#include <QThread>

namespace qmk::servicestop {

namespace {

void say(std::FILE* err, const QString& text)
{
    std::fprintf(err, "qmkServiceStop: %s\n", text.toUtf8().constData());
    std::fflush(err);
}

} // namespace

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

int stopWithoutWindow(const ServiceControl& service, int waitSeconds, std::FILE* err)
{
    say(err, stoppingText());
    const ServiceControl::StopResult r = service.requestStop();
    switch (r.outcome) {
    case ServiceControl::Stop::AlreadyStopped:
        say(err, wasStoppedText());
        return 0;
    case ServiceControl::Stop::Failed:
        say(err, r.errorText);
        return 1;
    case ServiceControl::Stop::Requested:
        break;
    }
    say(err, waitingText());
    for (int waited = 0; waited < waitSeconds; ++waited) {
        QThread::sleep(1);
        if (hasStopped(service.status())) {
            say(err, stoppedText());
            return 0;
        }
    }
    say(err, notStoppedText());
    return 1;
}

} // namespace qmk::servicestop
