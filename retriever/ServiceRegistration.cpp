#include "retriever/ServiceRegistration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace qmk {

namespace {

const char* const kUnitName = "Retriever.service";

// A value in a unit file: quoted, with "%" (specifier) and quotes escaped.
QString unitQuoted(QString value)
{
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    value.replace(QLatin1Char('"'), QLatin1String("\\\""));
    value.replace(QLatin1Char('%'), QLatin1String("%%"));
    return QLatin1Char('"') + value + QLatin1Char('"');
}

QString runSystemctl(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("systemctl"), args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        return QStringLiteral("systemctl %1 failed: %2")
            .arg(args.join(QLatin1Char(' ')),
                 QString::fromLocal8Bit(p.readAllStandardError()).trimmed());
    }
    return {};
}

} // namespace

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

ServiceRegistration::ServiceRegistration()
    : m_unitDir(qEnvironmentVariable("QMK_SYSTEMD_DIR")), m_defaultDir(m_unitDir.isEmpty())
{
    if (m_defaultDir) {
        m_unitDir = QStringLiteral("/etc/systemd/system");
    }
}

ServiceRegistration::ServiceRegistration(QString unitDir)
    : m_unitDir(std::move(unitDir)), m_defaultDir(false)
{}

QString ServiceRegistration::unitFile() const
{
    return m_unitDir + QLatin1Char('/') + QLatin1String(kUnitName);
}

bool ServiceRegistration::systemdManaged() const
{
    return m_defaultDir && QFileInfo::exists(QStringLiteral("/run/systemd/system"));
}

QString ServiceRegistration::unitText(const QString& program)
{
    QString text = QStringLiteral("[Unit]\n"
                                  "Description=nwtRetriever\n"
                                  "After=network.target\n"
                                  "\n"
                                  "[Service]\n"
                                  "Type=simple\n"
                                  "ExecStart=%1\n"
                                  // Descriptors for many agents at once.
                                  "LimitNOFILE=65536\n")
                       .arg(unitQuoted(program));
    for (const char* var : {"QMK_MACHINE_STORE", "QMK_USER_STORE", "QMK_RUN_DIR"}) {
        const QString value = qEnvironmentVariable(var);
        if (!value.isEmpty()) {
            text += QStringLiteral("Environment=%1\n")
                        .arg(unitQuoted(QLatin1String(var) + QLatin1Char('=') + value));
        }
    }
    text += QStringLiteral("\n[Install]\nWantedBy=multi-user.target\n");
    return text;
}

QString ServiceRegistration::install(const QString& program) const
{
    QDir().mkpath(m_unitDir);
    QFile f(unitFile());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(unitText(program).toUtf8()) < 0 || !f.flush()) {
        return QStringLiteral("cannot write %1: %2").arg(unitFile(), f.errorString());
    }
    f.close();
    if (!systemdManaged()) {
        return {};
    }
    const QString reload = runSystemctl({QStringLiteral("daemon-reload")});
    return reload.isEmpty() ? runSystemctl({QStringLiteral("enable"), QLatin1String(kUnitName)})
                            : reload;
}

QString ServiceRegistration::uninstall() const
{
    if (!QFileInfo::exists(unitFile())) {
        return QStringLiteral("the service is not installed (%1 does not exist)").arg(unitFile());
    }
    if (systemdManaged()) {
        const QString disabled = runSystemctl(
            {QStringLiteral("disable"), QStringLiteral("--now"), QLatin1String(kUnitName)});
        if (!disabled.isEmpty()) {
            return disabled;
        }
    }
    if (!QFile::remove(unitFile())) {
        return QStringLiteral("cannot remove %1").arg(unitFile());
    }
    return systemdManaged() ? runSystemctl({QStringLiteral("daemon-reload")}) : QString();
}

} // namespace qmk
