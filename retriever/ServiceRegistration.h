#pragma once
// Registration of the collection service: the command-line switches INSTALL, UNINSTALL and
// SILENT, and the systemd unit "Retriever.service" they write or remove.

#include <QString>
#include <QStringList>
#include <optional>

namespace qmk {

struct ServiceCommand {
    enum class Action { Run, Install, Uninstall };
    Action action = Action::Run;
    bool silent = false;
};

// Switches begin with "/" or "-" in any letter case; nothing when a word is not one of them.
std::optional<ServiceCommand> parseServiceCommandLine(const QStringList& arguments);

class ServiceRegistration {
public:
    // The unit folder: $QMK_SYSTEMD_DIR, else /etc/systemd/system.
    ServiceRegistration();
    explicit ServiceRegistration(QString unitDir);

    QString unitFile() const;
    // The unit text for running program (its absolute path), carrying the QMK_* settings locations
    // of the installing environment.
    static QString unitText(const QString& program);

    // Write or remove the unit and, where systemd runs and manages that folder, enable or disable
    // it. Return "" on success, else the reason.
    QString install(const QString& program) const;
    QString uninstall() const;

private:
    bool systemdManaged() const;
    QString m_unitDir;
    bool m_defaultDir;
};

} // namespace qmk
