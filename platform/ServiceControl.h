#pragma once
// Control of the collection service: its systemd unit "Retriever.service" (written and removed by
// install and uninstall), its state and a request to stop. Where systemd runs and manages the unit
// folder, state and stop go through systemctl; otherwise through the pid file that a running
// qmkRetriever keeps (RetrieverPidFile).

#include <QString>
#include <optional>

namespace qmk {

class ServiceControl {
public:
    enum class State { Running, Stopped, NotInstalled, Error };
    struct Status {
        State state = State::Error;
        QString errorText; // why, for NotInstalled and Error
    };
    enum class Stop { Requested, AlreadyStopped, Failed };
    struct StopResult {
        Stop outcome = Stop::Failed;
        QString errorText; // for Failed
    };

    static QString unitName();

    // The unit folder: $QMK_SYSTEMD_DIR, else /etc/systemd/system.
    ServiceControl();
    explicit ServiceControl(QString unitDir);

    QString unitFile() const;
    // The unit that runs program (an absolute path), carrying the location overrides of the
    // installing environment; "" when systemd could not run a program of that path. The text is
    // the template that the package's unit is made from (packaging/Retriever.service.in).
    static QString unitText(const QString& program);

    // Write or remove the unit and, where systemd manages the folder, enable or disable it
    // (uninstall also stops it; install needs the service's user). "" on success, else the
    // reason.
    QString install(const QString& program) const;
    QString uninstall() const;

    Status status() const;
    // Asks a running service to stop and returns at once; status() tells when it has stopped.
    StopResult requestStop() const;

    // A value of a unit setting, quoted so that systemd reads it back unchanged: specifiers
    // ("%") doubled, quotes and backslashes escaped, control characters as C escapes. ("$" is
    // plain text in Environment= and in the program of ExecStart=.)
    static QString quotedValue(const QString& value);
    // The program of ExecStart=, quoted; "" when systemd refuses such a path (a quote, an
    // apostrophe, a backslash or a control character in it).
    static QString quotedProgram(const QString& path);

private:
    bool systemdManaged() const;
    Status systemdStatus() const;
    Status pidFileStatus(std::optional<qint64>* pid) const;
    QString notInstalledText() const;

    QString m_unitDir;
    bool m_defaultDir;
};

} // namespace qmk
