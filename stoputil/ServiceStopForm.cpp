#include "stoputil/ServiceStopForm.h"

#include "shared/gui/GuiSupport.h"
#include "stoputil/ServiceStopTexts.h"
#include "stoputil/StopWindow.h"

namespace qmk::servicestop {

bool hasStopped(const ServiceControl::Status& status)
{
    // A unit that is gone after the stop request has nothing left running either; a state that
    // cannot be read counts as not stopped.
    return status.state == ServiceControl::State::Stopped ||
           status.state == ServiceControl::State::NotInstalled;
}

TForm1::TForm1(ServiceControl service, int stopWaitSeconds)
    : Label1(stoputil::fillWithStateLabel(this)), m_service(std::move(service)),
      m_stopWaitSeconds(stopWaitSeconds)
{
    setWindowTitle(QStringLiteral("nwtRetriever(Service)の削除"));
    setFixedSize(427, 133);
    setFont(dialogFont());
    Label1->setText(QStringLiteral("Label1"));
    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer2.setObjectName(QStringLiteral("Timer2"));
    Timer1.setSingleShot(true);
    Timer2.setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(&Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
}

void TForm1::FormCreate()
{
    centreOnScreen(this);
}

void TForm1::FormShow()
{
    Timer1.stop();
    Timer2.stop();
    Label1->setText(stoppingText());
    m_waited = 0;
    const ServiceControl::StopResult r = m_service.requestStop();
    switch (r.outcome) {
    case ServiceControl::Stop::AlreadyStopped:
        Label1->setText(wasStoppedText());
        Timer2.start(1000);
        break;
    case ServiceControl::Stop::Failed:
        Label1->setText(r.errorText);
        Timer2.start(1000);
        break;
    case ServiceControl::Stop::Requested:
        Label1->setText(waitingText());
        Timer1.start(1000);
        break;
    }
}

void TForm1::Timer1Timer()
{
    Timer1.stop();
    ++m_waited;
    if (hasStopped(m_service.status())) {
        Label1->setText(stoppedText());
        Timer2.start(1000);
    } else if (m_waited >= m_stopWaitSeconds) {
        Label1->setText(notStoppedText());
        Timer2.start(1000);
    } else {
        Timer1.start(1000);
    }
}

void TForm1::Timer2Timer()
{
    // Closing the last window ends the application's event loop under Qt's default setting.
    close();
}

} // namespace qmk::servicestop
