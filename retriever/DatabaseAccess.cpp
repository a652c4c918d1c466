/*
 * Tests the permission bits for other users on the database, its side files and its folder, and
 * lists the paths that grant too much. A path that stat cannot reach is skipped.
 */
#include "retriever/DatabaseAccess.h"

#include <QFileInfo>
#include <sys/stat.h>

namespace qmk::retriever {

QStringList exposedDatabaseFiles(const QString& databasePath)
{
    struct Item {
        QString path;
        mode_t exposed;
    };
    const Item items[] = {{databasePath, S_IROTH | S_IWOTH},
                          {databasePath + QStringLiteral("-wal"), S_IROTH | S_IWOTH},
                          {databasePath + QStringLiteral("-shm"), S_IROTH | S_IWOTH},
                          {QFileInfo(databasePath).absolutePath(), S_IWOTH}};
    QStringList found;
    for (const Item& item : items) {
        struct stat st {};
        if (::stat(item.path.toLocal8Bit().constData(), &st) == 0 && (st.st_mode & item.exposed)) {
            // The mask drops the file-type bits, and the rest is printed in octal, padded to four
            // digits.
            found << QStringLiteral("%1 (mode %2)")
                         .arg(item.path)
                         .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
        }
    }
    return found;
}

} // namespace qmk::retriever
