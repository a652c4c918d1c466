#include "stoputil/WatcherStopForm.h"

#include "shared/gui/GuiSupport.h"
#include "stoputil/StopWindow.h"

namespace qmk::watcherstop {

TForm1::TForm1() : Label1(stoputil::fillWithStateLabel(this))
{
    setWindowTitle(QStringLiteral("qmkWatcherを終了"));
    setFixedSize(460, 132);
    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer2.setObjectName(QStringLiteral("Timer2"));
    Timer1.setSingleShot(true);
    Timer2.setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(&Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
}

void TForm1::FormCreate()
{
    Timer1.stop();
    Timer2.stop();
    centreOnScreen(this);
    Label1->setText(QStringLiteral("qmkWatcherを終了します。"));
    // Written before the first poll, so an acknowledgement left from an earlier run is overwritten
    // and not taken for an answer to this request.
    m_registry.write(settings::qmkWatchStop, settings::kStopRequested);
    Timer1.start(1000);
}

void TForm1::Timer1Timer()
{
    Timer1.stop();
    if (m_registry.read(settings::qmkWatchStop) != settings::kStopAcknowledged) {
        Timer1.start(1000);
        return;
    }
    Label1->setText(QStringLiteral("qmkWatcherは終了しました。"));
    Timer2.start(1000);
}

void TForm1::Timer2Timer()
{
    close();
}

} // namespace qmk::watcherstop
