/*
 * Chooses where a user's unsent records are kept and gathers them again from every such place. The
 * constructor lists the candidate folders in order of preference, append stops at the first that
 * works, and takeLines reads them all. takeLines also remembers in m_taken which files it read,
 * and removeTaken deletes just those, so it belongs after a confirmed delivery.
 */
#include "agent/UserBuffers.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <pwd.h>
#include <unistd.h>

namespace qmk::agent {

namespace {

bool isAbsoluteBelowRoot(const QString& path)
{
    // Refuses empty and relative paths as well as the root in any spelling, such as "/./".
    return path.startsWith(QLatin1Char('/')) && QDir::cleanPath(path) != QLatin1String("/");
}

QString homeFolder()
{
    const QString home = qEnvironmentVariable("HOME");
    if (isAbsoluteBelowRoot(home)) {
        return home;
    }
    // The account's home folder stands in when HOME is unusable. It is not checked here;
    // cacheFolder tests the result.
    const passwd* pw = getpwuid(geteuid());
    return pw && pw->pw_dir ? QString::fromLocal8Bit(pw->pw_dir) : QString();
}

} // namespace

QString UserBuffers::cacheFolder()
{
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!isAbsoluteBelowRoot(base)) {
        const QString home = homeFolder();
        if (!isAbsoluteBelowRoot(home)) {
            return {};
        }
        base = home + QStringLiteral("/.cache");
    }
    return QDir::cleanPath(base) + QStringLiteral("/quillmark");
}

UserBuffers::UserBuffers(const QString& tempDir)
{
    m_folders.push_back({tempDir, QString::number(geteuid()), false});
    const QString cache = cacheFolder();
    if (!cache.isEmpty()) {
        // The path is split into parent and last name because PrivateFolder::open takes the two
        // separately and creates only the last one.
        m_folders.push_back({QFileInfo(cache).path(), QFileInfo(cache).fileName(), true});
    }
}

bool UserBuffers::append(const QList<QByteArray>& lines) const
{
    for (const Folder& folder : m_folders) {
        // A failure of mkpath is not tested, as opening the folder then fails and is reported
        // below.
        if (folder.makeParent) {
            QDir().mkpath(folder.parent);
        }
        const BufferFile file(PrivateFolder::open(folder.parent, folder.name, true));
        if (file.append(lines)) {
            return true;
        }
        QTextStream(stderr) << (folder.parent.isEmpty()
                                    ? QStringLiteral("qmkAgent: TempDir is not set\n")
                                    : QStringLiteral("qmkAgent: cannot keep records in %1/%2\n")
                                          .arg(folder.parent, folder.name));
    }
    return false;
}

QList<QByteArray> UserBuffers::takeLines()
{
    QList<QByteArray> lines;
    for (const Folder& folder : m_folders) {
        // Reading passes false so that looking for records never creates a folder.
        BufferFile file(PrivateFolder::open(folder.parent, folder.name, false));
        if (const auto taken = file.takeLines()) {
            lines += *taken;
            // The moved object keeps its folder open, so removeTaken deletes from the same folder
            // that was read. A file that gave no result is not listed and therefore stays.
            m_taken.push_back(std::move(file));
        }
    }
    return lines;
}

void UserBuffers::removeTaken()
{
    for (const BufferFile& file : m_taken) {
        file.remove();
    }
    m_taken.clear();
}

} // namespace qmk::agent
