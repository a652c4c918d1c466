#pragma once
// The watcher's main form: never shown. It owns the poll timer, the tray icon and its menu.

#include "watcher/core/CounterMonitor.h"
#include "watcher/gui/TAboutBox.h"
#include "watcher/gui/TdlgSetting.h"
#include "watcher/gui/TdlgStatus.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <thread>

namespace qmk::watcher {

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(CounterMonitor monitor = CounterMonitor());
    ~TForm1() override;

    // Start-up: the tray icon, the agent once, the poll timer.
    void FormCreate();
    // One poll; ends the program when the stop flag asks for it. The CUPS source's server is
    // asked on a thread of its own, so the menu and the dialogs answer meanwhile; the rest of
    // the poll follows when it has answered or its deadline has passed.
    void Timer1Timer();
    // Removes the tray icon; the event loop then ends.
    void FormClose();

    // The tray menu's commands: show the dialog, or bring it to the front.
    void SettingClick();
    void StatusClick();
    void VersionInfoClick();

    // The dialogs the tray menu opens, and the tray icon (none where the desktop has no
    // notification area).
    TdlgSetting& settingDialog() { return dlgSetting; }
    TdlgStatus& statusDialog() { return dlgStatus; }
    TAboutBox& aboutBox() { return AboutBox; }
    QSystemTrayIcon* trayIcon() const { return m_tray.get(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Enabled while idle, disabled while a poll runs (the settings dialog waits on it).
    QTimer Timer1{this};
    // The tray icon's menu; its parent only owns it (a menu is a window of its own).
    QMenu PopupMenu1{this};
    QAction* Setting;
    QAction* Status;
    QAction* N1;
    QAction* VersionInfo;
    TdlgSetting dlgSetting;
    TdlgStatus dlgStatus;
    TAboutBox AboutBox;

    // The rest of a poll, on the window's thread.
    void finishPoll(std::optional<bool> sourceAnswered);
    // After an agent start: the status dialog's line, and once a tray message, when the agent
    // program was refused.
    void showAgentProblem();

    CounterMonitor m_monitor;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    bool m_closed = false;
    bool m_polling = false;
    std::thread m_sourcePoll; // the CUPS source's poll under way, or ended
};

} // namespace qmk::watcher
