#pragma once
// The setup programs without a window, for automation: options give what the forms' fields give,
// the rest comes from the INI file and the program folder as in the forms, and the same settings
// are written.
//   qmkServerInit --folder DIR|POSTGRESQL-DATABASE [--port N] [--console-port N]
//   qmkClientInit (--server HOST | --local) [--port N] [--retry SECONDS] [--temp-dir DIR]
//                 [--install-folder DIR] [--enrol CODE]
// and the enrolment of a client set up already (ClientEnrolment):
//   qmkClientInit --enrol CODE | --request FILE | --certificate FILE

#include "shared/EntryRoutine.h"
#include "shared/TdmRegistryCtl.h"

#include <functional>

#include <QString>
#include <QStringList>

namespace qmk::setup {

struct CommandLineRun {
    int exitCode = 0; // 0 written, 1 the enrolment failed, 2 an option or value that cannot be used
    QStringList messages; // for stderr: what could not be used, INI problems included
};

// arguments without the program name. dataFolder and iniFile as the form gets them.
CommandLineRun runServerCommandLine(const QStringList& arguments, const QString& iniFile,
                                    const TdmRegistryCtl& registry);
// programFolder: the folder of the program, the form's default for both folders. The watcher is
// entered in the logon start but not started.
CommandLineRun runClientCommandLine(const QStringList& arguments, const QString& programFolder,
                                    const QString& iniFile, const TdmRegistryCtl& registry);

// A setup program's main without a window: runs setUp with the arguments (program name left out)
// and the program's folder under the entry routine, prints its messages to stderr and returns its
// exit code.
int runWithoutWindow(int argc, char** argv, const ProgramTraits& traits,
                     const std::function<CommandLineRun(const QStringList& arguments,
                                                        const QString& programFolder)>& setUp);

} // namespace qmk::setup
