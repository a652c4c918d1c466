/*
 * Writes the desktop entry that starts the watcher at logon. writeAutostartEntry picks the folder,
 * makes it if needed and saves the text, in which the program path is escaped for the Exec line.
 * Failures come back as text, and an empty string means success.
 */
#include "setup/core/Autostart.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <unistd.h>

namespace qmk::setup {

namespace {

const QString kSystemFolder = QStringLiteral("/etc/xdg/autostart");

// One argument of an Exec line: quoted where it holds a reserved character, with the characters
// that stay special inside quotes escaped; "%" doubled as field codes need.
QString execArgument(const QString& arg)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`=");
    const bool quote =
        std::any_of(arg.begin(), arg.end(), [](QChar c) { return reserved.contains(c); });
    // Two layers of escaping: /opt/my app/50% becomes "/opt/my app/50%%", and /opt/a$b first
    // becomes "/opt/a\$b", then "/opt/a\\$b" when the backslash is doubled at the end.
    QString word;
    for (const QChar c : arg) {
        if (quote && (c == u'"' || c == u'`' || c == u'$' || c == u'\\')) {
            word += u'\\';
        }
        word += c;
        if (c == u'%') {
            word += u'%';
        }
    }
    if (quote) {
        word = u'"' + word + u'"';
    }
    // The value of a desktop entry key escapes its backslashes once more.
    return word.replace(u'\\', QStringLiteral("\\\\"));
}

} // namespace

QString autostartFolder()
{
    const QString forced = qEnvironmentVariable("QMK_AUTOSTART_DIR");
    if (!forced.isEmpty()) {
        return forced;
    }
    // The check also fails when the folder does not exist, and the user's own folder is then
    // chosen.
    if (::access(QFile::encodeName(kSystemFolder).constData(), W_OK) == 0) {
        return kSystemFolder;
    }
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG base directory rules have a relative path ignored, so it is treated like an unset
    // one.
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) {
        config = QDir::homePath() + QStringLiteral("/.config");
    }
    return config + QStringLiteral("/autostart");
}

QString autostartEntryText(const QString& program)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=qmkWatcher\n"
                          "Comment=Counts this user's printing\n"
                          "Exec=%1\n"
                          "NoDisplay=true\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execArgument(program));
}

QString writeAutostartEntry(const QString& program)
{
    // A line break would end the Exec value and let the rest of the path be read as further lines
    // of the entry.
    if (program.contains(u'\n') || program.contains(u'\r')) {
        return QStringLiteral("the program path holds a line break");
    }
    const QString folder = autostartFolder();
    if (!QDir().mkpath(folder)) {
        return QStringLiteral("cannot make %1").arg(folder);
    }
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failure on the way
    // leaves an existing entry as it was.
    QSaveFile file(folder + QStringLiteral("/qmkWatcher.desktop"));
    if (!file.open(QIODevice::WriteOnly) || file.write(autostartEntryText(program).toUtf8()) < 0 ||
        !file.commit()) {
        return file.errorString();
    }
    return {};
}

} // namespace qmk::setup
