#pragma once
// Where the programs keep what lies outside their databases and buffer files: the two settings
// stores, the run folder of the single-instance locks and the collection server's pid file. The
// variables of overrideVariables() move them, so that tests and trial runs touch nothing of an
// installation.

#include <QString>
#include <array>

namespace qmk {

class Locations {
public:
    static constexpr const char* kMachineStoreVar = "QMK_MACHINE_STORE";
    static constexpr const char* kUserStoreVar = "QMK_USER_STORE";
    static constexpr const char* kRunDirVar = "QMK_RUN_DIR";
    static constexpr const char* kUnitDirVar = "QMK_SYSTEMD_DIR";
    // The variables that relocate the stores and the run folder; an installer passes them on to
    // the service.
    static constexpr std::array<const char*, 3> overrideVariables()
    {
        return {kMachineStoreVar, kUserStoreVar, kRunDirVar};
    }

    // $QMK_MACHINE_STORE, else /var/lib/quillmark/machine.db.
    static QString machineStore();
    // The part of the machine store that every local user may write (the values
    // SettingsStore::isUsersValue names): beside the machine store, "<name>-users.db".
    static QString machineUsersStore();
    // Beside the machine store (/var/lib/quillmark as installed): the collection server's
    // certificate authority, "ca", and this computer's enrolment (its key and certificate and the
    // server's authority), "enrolment".
    static QString certificateAuthorityDir();
    static QString enrolmentDir();
    // $QMK_USER_STORE, else ${XDG_CONFIG_HOME:-$HOME/.config}/quillmark/user.db.
    static QString userStore();

    // The run folder of this user's programs, the same whatever the session's environment:
    // $QMK_RUN_DIR when set (made with mode 0700 when missing; an existing folder is used as it
    // is, or refused when it is not ours or others may write in it); else runDirIn("/tmp",
    // "/run/user", effective uid). Empty when it cannot be used; error then says why.
    static QString runDir(QString* error = nullptr);
    // <tmp>/quillmark-<uid> when it is (or can be made) our own folder of mode 0700 and no
    // symlink; else, as another user may have taken that name first, <userRuntime>/<uid>/
    // quillmark when <userRuntime>/<uid> is ours; else empty and error.
    static QString runDirIn(const QString& tmp, const QString& userRuntime, uint uid,
                            QString* error = nullptr);
    // Where the service's unit is written: $QMK_SYSTEMD_DIR, else the system's unit folder
    // (systemManaged true).
    static QString unitDir(bool* systemManaged = nullptr);

    // The pid file that a running collection server keeps: in the run folder when QMK_RUN_DIR is
    // set, else in the service's own folder (the unit's RuntimeDirectory=, $RUNTIME_DIRECTORY
    // inside the service, /run/quillmark-retriever outside it) while that exists, else in the
    // run folder.
    static QString retrieverPidFile(QString* error = nullptr);
    // The socket of the console lock, beside the pid file.
    static QString consoleSocket(QString* error = nullptr);
    // The folder of both; empty and error when it cannot be used.
    static QString serviceRunDir(QString* error = nullptr);
    // The socket of the web view's sign-in helper: qmkWebAuth.sock in the run folder when
    // QMK_RUN_DIR is set, else the one its socket unit listens on (/run/qmkWebAuth.sock).
    static QString webAuthSocket();
    // The name of the service's own folder under /run (RuntimeDirectory=).
    static constexpr const char* kServiceRuntimeDir = "quillmark-retriever";
    // The system user the packaged service runs as; its group holds the console's administrators.
    static constexpr const char* kServiceUser = "quillmark";
};

} // namespace qmk
