/*
 * Picks the INI file and the server's data folder by one shared test, whether the program runs
 * from an installed folder, so both answers agree for the same folder. Two small text helpers for
 * numbers and folder names serve the setups and the forms.
 */
#include "setup/core/SetupPaths.h"

#include <QDir>
#include <QFileInfo>

namespace qmk::setup {

QString installedProgramFolder()
{
    return QStringLiteral(QMK_INSTALL_BINDIR);
}

bool isInstalledLocation(const QString& programDir)
{
    const QString dir = QFileInfo(programDir).canonicalFilePath();
    // canonicalFilePath resolves symbolic links and gives an empty string for a path that does not
    // exist. Without this test a missing folder would match a missing installed folder, empty
    // against empty.
    if (dir.isEmpty()) {
        return false;
    }
    for (const QString& installed : {installedProgramFolder(), QStringLiteral("/usr/bin")}) {
        if (dir == QFileInfo(installed).canonicalFilePath()) {
            return true;
        }
    }
    return false;
}

QString iniFile(const QString& programDir, const QString& programName)
{
    const QString name = programName + QStringLiteral(".INI");
    return isInstalledLocation(programDir) ? QStringLiteral("/etc/quillmark/") + name
                                           : withoutTrailingSeparator(programDir) + u'/' + name;
}

QString serverDataFolder(const QString& programDir)
{
    return isInstalledLocation(programDir) ? QStringLiteral("/var/lib/quillmark/database")
                                           : withoutTrailingSeparator(programDir);
}

int toIntOr(const QString& text, int fallback)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : fallback;
}

QString withoutTrailingSeparator(const QString& folder)
{
    QString result = folder;
    // The size test keeps "/" whole, while "/data//" loses both separators and becomes "/data".
    while (result.size() > 1 && result.endsWith(u'/')) {
        result.chop(1);
    }
    return result;
}

} // namespace qmk::setup
