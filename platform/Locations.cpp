#include "platform/Locations.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace qmk {

QString Locations::machineStore()
{
    const QString env = qEnvironmentVariable(kMachineStoreVar);
    return env.isEmpty() ? QStringLiteral("/var/lib/quillmark/machine.db") : env;
}

QString Locations::userStore()
{
    const QString env = qEnvironmentVariable(kUserStoreVar);
    if (!env.isEmpty()) {
        return env;
    }
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty()) {
        config = QDir::homePath() + QStringLiteral("/.config");
    }
    return config + QStringLiteral("/quillmark/user.db");
}

QString Locations::runDir(QString* error)
{
    QString dir = qEnvironmentVariable(kRunDirVar);
    if (dir.isEmpty()) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        dir = runtime.isEmpty() ? QStringLiteral("/tmp/quillmark-%1").arg(getuid())
                                : runtime + QStringLiteral("/quillmark");
    }
    const QByteArray path = QFile::encodeName(dir);
    struct stat st {};
    // A folder in a shared place must be our own, or another user could hold our locks.
    if (!QDir().mkpath(dir) || lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != geteuid()) {
        if (error) {
            *error = QStringLiteral("cannot use the run folder %1").arg(dir);
        }
        return {};
    }
    chmod(path.constData(), 0700);
    return dir;
}

QString Locations::unitDir(bool* systemManaged)
{
    const QString env = qEnvironmentVariable(kUnitDirVar);
    if (systemManaged) {
        *systemManaged = env.isEmpty();
    }
    return env.isEmpty() ? QStringLiteral("/etc/systemd/system") : env;
}

QString Locations::retrieverPidFile(QString* error)
{
    const QString dir = runDir(error);
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/Retriever.pid");
}

} // namespace qmk
