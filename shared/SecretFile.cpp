#include "shared/SecretFile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace qmk {

QByteArray readSecretFile(const QString& file, const char* credential, const QString& what)
{
    QString path = file;
    bool fromSystemd = false;
    const QString credentials = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
    if (!credentials.isEmpty()) {
        const QString candidate = credentials + u'/' + QLatin1String(credential);
        if (QFileInfo::exists(candidate)) {
            path = candidate;
            fromSystemd = true;
        }
    }
    if (path.isEmpty()) {
        throw SecretFileError(QStringLiteral("%1 is not set").arg(what));
    }
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        throw SecretFileError(QStringLiteral("%1 %2 cannot be read: %3")
                                  .arg(what, path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    // systemd's own copy is private to the service; a file of the administrator's must be too.
    if (!S_ISREG(st.st_mode) || (!fromSystemd && (st.st_mode & (S_IRWXO | S_IWGRP)) != 0)) {
        throw SecretFileError(QStringLiteral("%1 %2 is not a regular file that only its owner"
                                             " (and its group) can read: chmod 600 it")
                                  .arg(what, path));
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        throw SecretFileError(
            QStringLiteral("%1 %2 cannot be read: %3").arg(what, path, f.errorString()));
    }
    return f.read(4096);
}

} // namespace qmk
