/*
 * Runs the watcher's life around one repeating timer. FormCreate sets up the tray icon, starts the
 * agent once and then starts polling; each tick polls until the monitor asks for an exit, which
 * goes through close and closeEvent to FormClose and quits the event loop.
 */
#include "watcher/TForm1.h"

#include "shared/gui/GuiSupport.h"

#include <QCloseEvent>
#include <QCoreApplication>

namespace qmk::watcher
{

TForm1::TForm1(CounterMonitor monitor) : m_monitor(std::move(monitor))
{
    Timer1.setSingleShot(false);
    Timer1.setInterval(5000);
    connect(&Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
}

TForm1::~TForm1() = default;

void TForm1::FormCreate()
{
    // Where the desktop has no notification area the watcher runs and polls all the same.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = std::make_unique<QSystemTrayIcon>(programIcon());
        m_tray->setToolTip(QStringLiteral("qmkWatcher"));
        m_tray->setContextMenu(&PopupMenu1);
        m_tray->show();
    }
    m_monitor.startAgentAlone();
    Timer1.setInterval(m_monitor.pollIntervalMs());
    Timer1.start();
}

void TForm1::Timer1Timer()
{
    // Stopped during the poll so that no tick falls due meanwhile; the next full interval starts
    // when the poll is done.
    Timer1.stop();
    if (m_monitor.Poll() == CounterMonitor::After::Exit) {
        close();
        return;
    }
    Timer1.start();
}

void TForm1::FormClose()
{
    // A second close finds the tray gone and quit already requested, so it does nothing.
    if (m_closed) {
        return;
    }
    m_closed = true;
    Timer1.stop();
    if (m_tray) {
        m_tray->hide();
        m_tray.reset();
    }
    QCoreApplication::quit();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

} // namespace qmk::watcher
