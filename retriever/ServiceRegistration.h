#pragma once
// The command-line switches of qmkRetriever: INSTALL and UNINSTALL register or remove the service
// (through ServiceControl), SILENT drops the confirmation.

#include <QString>
#include <QStringList>
#include <optional>

namespace qmk::retriever {

struct ServiceCommand {
    enum class Action { Run, Install, Uninstall };
    Action action = Action::Run;
    bool silent = false;
};

// Switches begin with "/" or "-" in any letter case; nothing when a word is not one of them.
std::optional<ServiceCommand> parseServiceCommandLine(const QStringList& arguments);

// Installs program as the service, or uninstalls it. "" on success, else the reason.
QString registerService(const ServiceCommand& command, const QString& program);

} // namespace qmk::retriever
