/*
 * Keeps one pid as a decimal number and a newline in a file whose path is asked of Locations at
 * each call. With no usable path, write() fails and remove() does nothing.
 */
#include "platform/RetrieverPidFile.h"

#include "platform/Locations.h"

#include <QFile>
#include <QSaveFile>

namespace qmk::RetrieverPidFile {

QString path()
{
    return Locations::retrieverPidFile();
}

bool write(qint64 pid)
{
    const QString file = path();
    if (file.isEmpty()) {
        return false;
    }
    // QSaveFile replaces the file at commit(), so a reader does not meet a half-written pid.
    QSaveFile f(file);
    return f.open(QIODevice::WriteOnly) && f.write(QByteArray::number(pid) + '\n') > 0 &&
           f.commit();
}

void remove()
{
    const QString file = path();
    if (!file.isEmpty()) {
        QFile::remove(file);
    }
}

std::optional<qint64> read()
{
    QFile f(path());
    if (!f.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 pid = f.readAll().trimmed().toLongLong(&ok);
    return ok && pid > 0 ? std::optional<qint64>(pid) : std::nullopt;
}

} // namespace qmk::RetrieverPidFile
