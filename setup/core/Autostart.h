#pragma once
// The desktop's logon start: an autostart entry "qmkWatcher.desktop" that starts the watcher when a
// user logs on.

#include <QString>

namespace qmk::setup {

// $QMK_AUTOSTART_DIR when set; else the system-wide /etc/xdg/autostart when it can be written;
// else the user's ${XDG_CONFIG_HOME:-$HOME/.config}/autostart.
QString autostartFolder();

// The entry's text for the program (an absolute path).
QString autostartEntryText(const QString& program);

// Writes the entry into autostartFolder(), made when missing. "" on success, else the reason.
QString writeAutostartEntry(const QString& program);

} // namespace qmk::setup
