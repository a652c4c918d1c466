#include "watcher/gui/TForm1.h"

#include "platform/ProcessLauncher.h"
#include "shared/gui/GuiSupport.h"

#include <QCloseEvent>
#include <QCoreApplication>

namespace qmk::watcher {

namespace {

void showModeless(QDialog& dialog)
{
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
}

} // namespace

TForm1::TForm1(CounterMonitor monitor)
    : Setting(PopupMenu1.addAction(QStringLiteral("設定"))),
      Status(PopupMenu1.addAction(QStringLiteral("ステータス"))), N1(PopupMenu1.addSeparator()),
      VersionInfo(PopupMenu1.addAction(QStringLiteral("バージョン情報"))),
      dlgSetting(
          Timer1, [this] { return m_polling; },
          [this] {
              m_monitor.startAgentAlone();
              showAgentProblem();
          }),
      dlgStatus([this] { return m_monitor.sourceReachable(); },
                [this] { return m_monitor.userNames(); }),
      m_monitor(std::move(monitor))
{
    Setting->setObjectName(QStringLiteral("Setting"));
    Status->setObjectName(QStringLiteral("Status"));
    N1->setObjectName(QStringLiteral("N1"));
    VersionInfo->setObjectName(QStringLiteral("VersionInfo"));
    Timer1.setObjectName(QStringLiteral("Timer1"));
    PopupMenu1.setObjectName(QStringLiteral("PopupMenu1"));
    connect(Setting, &QAction::triggered, this, &TForm1::SettingClick);
    connect(Status, &QAction::triggered, this, &TForm1::StatusClick);
    connect(VersionInfo, &QAction::triggered, this, &TForm1::VersionInfoClick);
    Timer1.setSingleShot(false);
    Timer1.setInterval(5000);
    connect(&Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
}

TForm1::~TForm1()
{
    // The thread uses m_monitor, so it must end before the members go; destroying a joinable
    // std::thread would also terminate the program.
    if (m_sourcePoll.joinable()) {
        m_sourcePoll.join(); // at most the source's deadline
    }
}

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
    showAgentProblem();
    Timer1.setInterval(m_monitor.pollIntervalMs());
    Timer1.start();
}

void TForm1::SettingClick()
{
    showModeless(dlgSetting);
}

void TForm1::StatusClick()
{
    showModeless(dlgStatus);
}

void TForm1::VersionInfoClick()
{
    showModeless(AboutBox);
}

void TForm1::Timer1Timer()
{
    Timer1.stop();
    process::reapChildren(); // agents that have ended since the last poll
    m_polling = true;
    // A finished thread stays joinable until joined, and assigning a new one over it below would
    // terminate the program.
    if (m_sourcePoll.joinable()) {
        m_sourcePoll.join(); // ended: its result came before this tick could
    }
    if (m_monitor.sourcePollDue()) {
        m_sourcePoll = std::thread([this] {
            const bool answered = m_monitor.PollSource();
            QMetaObject::invokeMethod(
                this, [this, answered] { finishPoll(answered); }, Qt::QueuedConnection);
        });
        return;
    }
    finishPoll(std::nullopt);
}

void TForm1::finishPoll(std::optional<bool> sourceAnswered)
{
    // The form was closed while the source was being polled: the result is dropped, the baseline
    // stays as it was and the timer stays stopped.
    if (m_closed) {
        m_polling = false;
        return;
    }
    const CounterMonitor::After after = m_monitor.PollCounters(sourceAnswered);
    m_polling = false;
    showAgentProblem();
    if (after == CounterMonitor::After::Exit) {
        // This reaches FormClose through closeEvent, which ends the event loop.
        close();
        return;
    }
    Timer1.start();
}

void TForm1::showAgentProblem()
{
    dlgStatus.setAgentProblem(m_monitor.agentProblem());
    // The refusal is taken before the tray is tested, so it counts as shown even where there is no
    // tray; the dialog line above still has it.
    if (m_monitor.takeNewAgentProblem() && m_tray) {
        m_tray->showMessage(QStringLiteral("qmkWatcher"), m_monitor.agentProblem(),
                            QSystemTrayIcon::Warning);
    }
}

void TForm1::FormClose()
{
    if (m_closed) {
        return;
    }
    // Set before anything is taken down: finishPoll tests it, and a second close returns above.
    m_closed = true;
    Timer1.stop();
    if (m_tray) {
        m_tray->hide();
        m_tray.reset();
    }
    for (QDialog* dialog : std::initializer_list<QDialog*>{&dlgSetting, &dlgStatus, &AboutBox}) {
        dialog->hide();
    }
    QCoreApplication::quit();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

} // namespace qmk::watcher
