/*
 * Writes the systemd unit of the service and finds out or ends its running state by one of two
 * ways, which systemdManaged() chooses at each call. With systemd in charge, runSystemctl() does
 * the work and its error text is handed on to the caller. Otherwise the pid file names the
 * process, /proc confirms it and a signal stops it. Apart from the unit folder and whether it is
 * the system's own, an object keeps no state, so each answer is fresh.
 */
#include "platform/ServiceControl.h"

#include "platform/Locations.h"
#include "platform/RetrieverPidFile.h"
#include "platform/UnitTemplate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <pwd.h>

namespace qmk {

namespace {

// systemctl's own message when it fails, else "".
QString runSystemctl(const QStringList& args, QString* out = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("systemctl"), args);
    // Waits up to 60 seconds. When systemctl cannot be started or says nothing on stderr, the
    // message falls back on QProcess's own error string.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        const QString err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        return QStringLiteral("systemctl %1 failed: %2")
            .arg(args.join(QLatin1Char(' ')), err.isEmpty() ? p.errorString() : err);
    }
    if (out) {
        *out = QString::fromLocal8Bit(p.readAllStandardOutput());
    }
    return {};
}

QString quoted(const QString& value)
{
    // For example, a"b 5% becomes "a\"b 5%%", outer quotes included.
    QString q = QStringLiteral("\"");
    for (const QChar c : value) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"')) {
            q += QLatin1Char('\\') + c;
        } else if (c == QLatin1Char('%')) {
            q += QStringLiteral("%%");
        } else if (c == QLatin1Char('\n')) {
            q += QStringLiteral("\\n");
        } else if (c == QLatin1Char('\t')) {
            q += QStringLiteral("\\t");
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            // Two hex digits, padded with a zero: character 1 becomes \x01.
            q += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            q += c;
        }
    }
    return q + QLatin1Char('"');
}

// Whether pid is a live (not yet ended) qmkRetriever: a pid file left behind may name a pid that
// has since been given to another program.
bool isRunningRetriever(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray stat = f.readAll();
    // The line reads like "123 (qmkRetriever) S 1 ...". The name may itself hold parentheses, so
    // it ends at the last ')', not the first. The kernel cuts names to 15 characters, which the 12
    // of this one fit.
    const qsizetype open = stat.indexOf('(');
    const qsizetype close = stat.lastIndexOf(')');
    if (open < 0 || close < open || close + 2 >= stat.size()) {
        return false;
    }
    // The state letter follows the ')' and one blank. Z (zombie) and X (dead) count as ended,
    // although /proc still lists the pid.
    const char state = stat.at(close + 2);
    return stat.mid(open + 1, close - open - 1) == "qmkRetriever" && state != 'Z' && state != 'X';
}

} // namespace

QString ServiceControl::unitName()
{
    return QStringLiteral("Retriever.service");
}

// m_defaultDir is filled through the pointer while m_unitDir is initialised. It is declared after
// m_unitDir, so an initialiser of its own would run later and overwrite the answer.
ServiceControl::ServiceControl() : m_unitDir(Locations::unitDir(&m_defaultDir)) {}

// A folder given by the caller counts as not managed by systemd: install() and uninstall() then
// only touch the file, and state and stop go by the pid file.
ServiceControl::ServiceControl(QString unitDir) : m_unitDir(std::move(unitDir)), m_defaultDir(false)
{}

QString ServiceControl::unitFile() const
{
    return m_unitDir + QLatin1Char('/') + unitName();
}

bool ServiceControl::systemdManaged() const
{
    // /run/systemd/system exists when systemd is the running init system; having systemctl
    // installed would not prove that.
    return m_defaultDir && QFileInfo::exists(QStringLiteral("/run/systemd/system"));
}

QString ServiceControl::quotedValue(const QString& value)
{
    return quoted(value);
}

QString ServiceControl::quotedProgram(const QString& path)
{
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('\\') ||
            c.unicode() < 0x20 || c.unicode() == 0x7f) {
            return {};
        }
    }
    return quoted(path);
}

QString ServiceControl::unitText(const QString& program)
{
    const QString exec = quotedProgram(program);
    if (exec.isEmpty()) {
        return {};
    }
    QString environment;
    for (const char* var : Locations::overrideVariables()) {
        // A variable that is unset or empty gets no line. The quotes enclose name and value
        // together, as in Environment="QMK_RUN_DIR=/tmp/a b"; otherwise systemd would split the
        // setting at the blank.
        const QString value = qEnvironmentVariable(var);
        if (!value.isEmpty()) {
            environment += QStringLiteral("Environment=%1\n")
                               .arg(quotedValue(QLatin1String(var) + QLatin1Char('=') + value));
        }
    }
    QString text = QString::fromUtf8(unittemplate::kText);
    text.replace(QLatin1String(unittemplate::kExecStart), exec);
    text.replace(QLatin1String(unittemplate::kEnvironment), environment);
    return text;
}

QString ServiceControl::notInstalledText() const
{
    return QStringLiteral("the service is not installed (%1 does not exist)").arg(unitFile());
}

QString ServiceControl::install(const QString& program) const
{
    const QString text = unitText(program);
    if (text.isEmpty()) {
        return QStringLiteral("systemd cannot run a program whose path holds a quote, an "
                              "apostrophe, a backslash or a control character: %1")
            .arg(program);
    }
    // Checked before the unit is written, so that a missing user leaves the folder as it was.
    if (systemdManaged() && !getpwnam(Locations::kServiceUser)) {
        return QStringLiteral("the service runs as the user %1, which does not exist: make it with "
                              "\"adduser --system --group %1\"")
            .arg(QLatin1String(Locations::kServiceUser));
    }
    QDir().mkpath(m_unitDir);
    QFile f(unitFile());
    // An existing unit is overwritten. flush() pushes out what QFile still buffers, so that a full
    // disk is reported here and not missed at close().
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text.toUtf8()) < 0 ||
        !f.flush()) {
        return QStringLiteral("cannot write %1: %2").arg(unitFile(), f.errorString());
    }
    f.close();
    if (!systemdManaged()) {
        return {};
    }
    // systemd must reread its units before it is asked to enable this one; when the reload fails,
    // enable is not tried. The service is enabled but not started.
    const QString reload = runSystemctl({QStringLiteral("daemon-reload")});
    return reload.isEmpty() ? runSystemctl({QStringLiteral("enable"), unitName()}) : reload;
}

QString ServiceControl::uninstall() const
{
    if (!QFileInfo::exists(unitFile())) {
        return notInstalledText();
    }
    if (systemdManaged()) {
        // This comes before the file is removed, as systemctl reads from the unit which links to
        // take away. On failure the file stays, and uninstall() can be called again.
        const QString disabled =
            runSystemctl({QStringLiteral("disable"), QStringLiteral("--now"), unitName()});
        if (!disabled.isEmpty()) {
            return disabled;
        }
    }
    if (!QFile::remove(unitFile())) {
        return QStringLiteral("cannot remove %1").arg(unitFile());
    }
    // Makes systemd forget the unit whose file is now gone.
    return systemdManaged() ? runSystemctl({QStringLiteral("daemon-reload")}) : QString();
}

ServiceControl::Status ServiceControl::systemdStatus() const
{
    // "systemctl show" also succeeds for a unit that does not exist and then prints
    // LoadState=not-found, so the properties decide here and not the exit code.
    QString out;
    const QString error = runSystemctl(
        {QStringLiteral("show"), QStringLiteral("--property=LoadState,ActiveState"), unitName()},
        &out);
    if (!error.isEmpty()) {
        return {State::Error, error};
    }
    QString load;
    QString active;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Everything after the first '=': "ActiveState=active" gives "active".
        const QString value = line.section(QLatin1Char('='), 1);
        if (line.startsWith(QLatin1String("LoadState="))) {
            load = value;
        } else if (line.startsWith(QLatin1String("ActiveState="))) {
            active = value;
        }
    }
    if (load == QLatin1String("not-found")) {
        return {State::NotInstalled, notInstalledText()};
    }
    // Covers a masked unit or one with bad settings, for example; the load state goes into the
    // message.
    if (load != QLatin1String("loaded")) {
        return {State::Error, QStringLiteral("%1 cannot be loaded (%2)").arg(unitName(), load)};
    }
    // "deactivating" is still on its way down.
    const bool stopped = active == QLatin1String("inactive") || active == QLatin1String("failed");
    // Every other state, "activating" among them, counts as Running, so requestStop() also stops a
    // service that is still starting.
    return {stopped ? State::Stopped : State::Running, {}};
}

ServiceControl::Status ServiceControl::pidFileStatus(std::optional<qint64>* pid) const
{
    const auto written = RetrieverPidFile::read();
    // A live process outranks the unit file: a retriever started by hand is Running even where no
    // unit is installed. *pid is set in this case alone.
    if (written && isRunningRetriever(*written)) {
        *pid = written;
        return {State::Running, {}};
    }
    if (!QFileInfo::exists(unitFile())) {
        return {State::NotInstalled, notInstalledText()};
    }
    return {State::Stopped, {}};
}

ServiceControl::Status ServiceControl::status() const
{
    if (systemdManaged()) {
        return systemdStatus();
    }
    std::optional<qint64> pid;
    return pidFileStatus(&pid);
}

ServiceControl::StopResult ServiceControl::requestStop() const
{
    // Stays empty when systemd manages the service; past the switch, that tells the two ways of
    // stopping apart.
    std::optional<qint64> pid;
    const Status before = systemdManaged() ? systemdStatus() : pidFileStatus(&pid);
    switch (before.state) {
    case State::Stopped:
        return {Stop::AlreadyStopped, {}};
    case State::NotInstalled:
    case State::Error:
        return {Stop::Failed, before.errorText};
    case State::Running:
        break;
    }
    if (!pid) {
        // --no-block returns once the stop is queued, without waiting for the service to end.
        const QString error =
            runSystemctl({QStringLiteral("stop"), QStringLiteral("--no-block"), unitName()});
        return error.isEmpty() ? StopResult{Stop::Requested, {}} : StopResult{Stop::Failed, error};
    }
    if (::kill(pid_t(*pid), SIGTERM) != 0) {
        // ESRCH means that the process ended between the check and the signal, which is as good as
        // stopped.
        return errno == ESRCH ? StopResult{Stop::AlreadyStopped, {}}
                              : StopResult{Stop::Failed, QString::fromLocal8Bit(strerror(errno))};
    }
    return {Stop::Requested, {}};
}

} // namespace qmk
