#include "platform/Locations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qmk {

QString Locations::machineStore()
{
    const QString env = qEnvironmentVariable(kMachineStoreVar);
    return env.isEmpty() ? QStringLiteral("/var/lib/quillmark/machine.db") : env;
}

// Follows machineStore, so an overridden store takes its users file along. Only the last suffix is
// dropped: machine.db gives machine-users.db in the same folder.
QString Locations::machineUsersStore()
{
    const QFileInfo machine(machineStore());
    return machine.dir().filePath(machine.completeBaseName() + QStringLiteral("-users.db"));
}

QString Locations::certificateAuthorityDir()
{
    return QFileInfo(machineStore()).dir().filePath(QStringLiteral("ca"));
}

QString Locations::enrolmentDir()
{
    return QFileInfo(machineStore()).dir().filePath(QStringLiteral("enrolment"));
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

namespace {

QString fail(QString* error, const QString& text)
{
    if (error) {
        *error = text;
    }
    return {};
}

// An existing folder (no symlink) of uid that only uid may enter.
bool isPrivateFolder(const QString& dir, uint uid)
{
    // lstat looks at a link itself, so a link to a suitable folder fails S_ISDIR. The mask takes
    // in the setuid, setgid and sticky bits, so 02700 is refused like 0750.
    struct stat st {};
    return lstat(QFile::encodeName(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == uid && (st.st_mode & 07777) == 0700;
}

// dir as a private folder of uid, made when missing.
bool privateFolder(const QString& dir, uint uid)
{
    const QByteArray path = QFile::encodeName(dir);
    // A failed mkdir needs no handling of its own: whether the folder existed or could not be
    // made, the check below decides.
    if (mkdir(path.constData(), 0700) == 0) {
        chmod(path.constData(), 0700); // ours, just made: whatever the umask took away
    }
    return isPrivateFolder(dir, uid);
}

QString explicitRunDir(const QString& dir, QString* error)
{
    const QByteArray path = QFile::encodeName(dir);
    // Makes the parents only. A failure here shows up in the stat below, as the folder is then
    // missing.
    QDir().mkpath(QFileInfo(dir).absolutePath());
    if (mkdir(path.constData(), 0700) == 0) {
        chmod(path.constData(), 0700);
    }
    // An existing folder is taken as it stands: never re-moded, only refused.
    struct stat st {};
    // Unlike isPrivateFolder this uses stat, so a link to a folder is accepted.
    if (stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return fail(error,
                    QStringLiteral("the run folder %1 (QMK_RUN_DIR) is not a folder").arg(dir));
    }
    // Only writing by others is ruled out, not reading or entering: 0755 passes and 0775 is
    // refused.
    if (st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH))) {
        return fail(error, QStringLiteral("the run folder %1 (QMK_RUN_DIR) must belong to this "
                                          "user and be writable by nobody else")
                               .arg(dir));
    }
    return dir;
}

} // namespace

// A folder named in the environment is final: if it is refused, the call fails and does not fall
// back to the default places.
QString Locations::runDir(QString* error)
{
    const QString dir = qEnvironmentVariable(kRunDirVar);
    if (!dir.isEmpty()) {
        return explicitRunDir(dir, error);
    }
    return runDirIn(QStringLiteral("/tmp"), QStringLiteral("/run/user"), geteuid(), error);
}

// For uid 1000 this tries /tmp/quillmark-1000, then /run/user/1000/quillmark with the roots runDir
// passes. The second is tried only when the user's runtime folder already exists and belongs to
// uid; it is never made here.
QString Locations::runDirIn(const QString& tmp, const QString& userRuntime, uint uid,
                            QString* error)
{
    const QString shared = QStringLiteral("%1/quillmark-%2").arg(tmp).arg(uid);
    if (privateFolder(shared, uid)) {
        return shared;
    }
    const QString runtime = QStringLiteral("%1/%2").arg(userRuntime).arg(uid);
    struct stat st {};
    if (lstat(QFile::encodeName(runtime).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == uid) {
        const QString own = runtime + QStringLiteral("/quillmark");
        if (privateFolder(own, uid)) {
            return own;
        }
        return fail(error, QStringLiteral("cannot use the run folder %1 or %2").arg(shared, own));
    }
    return fail(error, QStringLiteral("cannot use the run folder %1: it belongs to another user "
                                      "or others may enter it, and %2 does not exist")
                           .arg(shared, runtime));
}

QString Locations::unitDir(bool* systemManaged)
{
    const QString env = qEnvironmentVariable(kUnitDirVar);
    if (systemManaged) {
        *systemManaged = env.isEmpty();
    }
    return env.isEmpty() ? QStringLiteral("/etc/systemd/system") : env;
}

// The service's own folder is looked for only when the environment names no run folder.
// RUNTIME_DIRECTORY may list several folders separated by colons, and the first is taken:
// /run/a:/run/b gives /run/a. Without a service folder the user's run folder is used.
QString Locations::serviceRunDir(QString* error)
{
    if (qEnvironmentVariableIsEmpty(kRunDirVar)) {
        // systemd names the folder it made for the service in the service's environment.
        const QString own =
            qEnvironmentVariable("RUNTIME_DIRECTORY").section(QLatin1Char(':'), 0, 0);
        if (!own.isEmpty()) {
            return own;
        }
        // Only root makes folders in /run; systemd gives the service's folder to its user.
        const QString service = QStringLiteral("/run/") + QLatin1String(kServiceRuntimeDir);
        const passwd* user = getpwnam(kServiceUser);
        struct stat st {};
        // When the service's user does not exist, user is null and only a folder owned by root is
        // accepted.
        if (lstat(QFile::encodeName(service).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
            (st.st_uid == 0 || (user && st.st_uid == user->pw_uid))) {
            return service;
        }
    }
    return runDir(error);
}

QString Locations::retrieverPidFile(QString* error)
{
    const QString dir = serviceRunDir(error);
    // An empty folder is passed on as an empty result; adding the name to it would give a path in
    // the root folder.
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/Retriever.pid");
}

QString Locations::consoleSocket(QString* error)
{
    const QString dir = serviceRunDir(error);
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/console.sock");
}

QString Locations::webAuthSocket()
{
    const QString runDir = qEnvironmentVariable(kRunDirVar);
    return runDir.isEmpty() ? QStringLiteral("/run/qmkWebAuth.sock")
                            : runDir + QStringLiteral("/qmkWebAuth.sock");
}

} // namespace qmk
