/*
 * Reads the command line into a ServiceCommand and, for a registration, passes it on to
 * ServiceControl, whose answer goes back to the caller unchanged.
 */
#include "retriever/ServiceRegistration.h"

#include "platform/ServiceControl.h"

namespace qmk::retriever {

// An empty list gives Run. Of INSTALL and UNINSTALL the later one wins: "/install -uninstall"
// gives Uninstall.
std::optional<ServiceCommand> parseServiceCommandLine(const QStringList& arguments)
{
    ServiceCommand cmd;
    for (const QString& arg : arguments) {
        if (!arg.startsWith(QLatin1Char('/')) && !arg.startsWith(QLatin1Char('-'))) {
            return std::nullopt;
        }
        const QString word = arg.mid(1).toUpper();
        if (word == QLatin1String("INSTALL")) {
            cmd.action = ServiceCommand::Action::Install;
        } else if (word == QLatin1String("UNINSTALL")) {
            cmd.action = ServiceCommand::Action::Uninstall;
        } else if (word == QLatin1String("SILENT")) {
            cmd.silent = true;
        } else {
            return std::nullopt;
        }
    }
    return cmd;
}

QString registerService(const ServiceCommand& command, const QString& program)
{
    const ServiceControl control;
    // Run would take the uninstall branch too, so callers must pass Install or Uninstall only.
    return command.action == ServiceCommand::Action::Install ? control.install(program)
                                                             : control.uninstall();
}

} // namespace qmk::retriever
