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
    // $QMK_USER_STORE, else ${XDG_CONFIG_HOME:-$HOME/.config}/quillmark/user.db.
    static QString userStore();

    // The run folder of this user's programs, made when missing. Empty when it cannot be used;
    // error then says why.
    static QString runDir(QString* error = nullptr);
    // Where the service's unit is written: $QMK_SYSTEMD_DIR, else the system's unit folder
    // (systemManaged true).
    static QString unitDir(bool* systemManaged = nullptr);

    // The pid file that a running collection server keeps.
    static QString retrieverPidFile(QString* error = nullptr);
};

} // namespace qmk
