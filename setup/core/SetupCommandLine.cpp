#include "setup/core/SetupCommandLine.h"

#include "setup/core/Autostart.h"
#include "setup/core/ClientSetup.h"
#include "setup/core/ServerSetup.h"
#include "setup/core/SetupPaths.h"
#include "shared/ClientEnrolment.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <cstdio>

namespace qmk::setup {

namespace {

QCommandLineOption valueOption(const char* name, const char* valueName)
{
    return QCommandLineOption(QLatin1String(name), QString(), QLatin1String(valueName));
}

// Parses arguments; false, with the reason in run, when they cannot be used.
bool parse(QCommandLineParser& parser, const QStringList& arguments, CommandLineRun& run)
{
    // Lets "-port 2000" be read as "--port 2000" rather than as a bundle of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // QCommandLineParser skips the first element as the program name, so a placeholder goes in
    // front of arguments that come without one. parse() reports an error by its result, where
    // process() would end the program.
    if (!parser.parse(QStringList{QStringLiteral("setup")} + arguments)) {
        run = {2, {parser.errorText()}};
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        run = {
            2,
            {QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first())}};
        return false;
    }
    return true;
}

// The option's value as a number from min to max; the fallback text when the option is absent.
bool numberOption(const QCommandLineParser& parser, const QCommandLineOption& option, int min,
                  int max, QString* text, CommandLineRun& run)
{
    if (!parser.isSet(option)) {
        return true;
    }
    const QString value = parser.value(option);
    bool ok = false;
    const int n = value.toInt(&ok, 10);
    // toInt also clears ok for empty text and for a number too large for an int, so both get the
    // same message as a value out of range.
    if (!ok || n < min || n > max) {
        run.exitCode = 2;
        run.messages << QStringLiteral("--%1 %2: give a number from %3 to %4")
                            .arg(option.names().first(), value)
                            .arg(min)
                            .arg(max);
        return false;
    }
    *text = value;
    return true;
}

constexpr int kMaxPort = 65535;

// Enrols this computer with the code at the server the settings name now; exit code 1 when the
// server refuses or cannot be reached.
CommandLineRun enrolWith(const QString& code, const TdmRegistryCtl& registry, CommandLineRun run)
{
    const EnrolOutcome outcome = enrolAtServer(registry, code);
    if (outcome.enrolled) {
        run.messages << outcome.message;
        return run;
    }
    run.exitCode = 1;
    run.messages << QStringLiteral("enrolment failed: %1%2")
                        .arg(outcome.message, outcome.serverSet
                                                  ? QString()
                                                  : QStringLiteral(" (give --server HOST)"));
    return run;
}

// --request FILE (a request for an administrator to sign; "-" for stdout) or --certificate
// FILE (what the administrator signed), each on its own.
CommandLineRun requestOrInstall(const QString& requestFile, const QString& certificateFile)
{
    ClientEnrolment enrolment;
    QString error;
    if (!requestFile.isEmpty()) {
        const auto request = enrolment.makeRequest(&error);
        if (request && requestFile == QLatin1String("-")) {
            std::fwrite(request->constData(), 1, size_t(request->size()), stdout);
            return {};
        }
        QFile out(requestFile);
        if (request && out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
            out.write(*request) == request->size()) {
            return {0,
                    {QStringLiteral("request for %1 written to %2: have it signed with"
                                    " qmkenrol sign")
                         .arg(ClientEnrolment::computerName(), requestFile)}};
        }
        return {1,
                {error.isEmpty() ? QStringLiteral("%1: %2").arg(requestFile, out.errorString())
                                 : error}};
    }
    QFile in(certificateFile);
    if (!in.open(QIODevice::ReadOnly)) {
        return {1, {QStringLiteral("%1: %2").arg(certificateFile, in.errorString())}};
    }
    if (!enrolment.install(in.readAll(), &error)) {
        return {1, {error}};
    }
    return {0, {QStringLiteral("enrolled as %1").arg(ClientEnrolment::computerName())}};
}

} // namespace

CommandLineRun runServerCommandLine(const QStringList& arguments, const QString& iniFile,
                                    const TdmRegistryCtl& registry)
{
    const auto folder = valueOption("folder", "DIR");
    const auto port = valueOption("port", "N");
    const auto consolePort = valueOption("console-port", "N");
    QCommandLineParser parser;
    parser.addOptions({folder, port, consolePort});
    CommandLineRun run;
    if (!parse(parser, arguments, run)) {
        return run;
    }
    // The value is empty both when --folder is absent and when it is given an empty string, so one
    // test covers both.
    if (parser.value(folder).isEmpty()) {
        return {2, {QStringLiteral("--folder DIR is needed")}};
    }
    // The INI port is the default that numberOption leaves alone when --port is absent. A problem
    // with it goes to run.messages but does not change the exit code.
    QString portText = QString::number(readServerPort(iniFile, &run.messages));
    QString consoleText;
    // --port stops at 65534 because writeServerSettings stores port + 1 for the console, and 65535
    // would give 65536, which is no valid port.
    if (!numberOption(parser, port, 1, kMaxPort - 1, &portText, run) ||
        !numberOption(parser, consolePort, 1, kMaxPort, &consoleText, run)) {
        return run;
    }
    // The DatabaseError for an unusable PostgreSQL value comes before the first write, so exit
    // code 2 here means that no setting was changed.
    try {
        writeServerSettings(registry, withoutTrailingSeparator(parser.value(folder)), portText);
    } catch (const std::exception& e) {
        return {2, {QString::fromUtf8(e.what())}};
    }
    // Has to follow writeServerSettings, which has just stored port + 1: with --port 2000
    // --console-port 3000 the console's port goes from 2001 to 3000. numberOption has checked the
    // text, so toInt cannot fail.
    if (!consoleText.isEmpty()) {
        registry.write(settings::PortNumberConsole, consoleText.toInt());
    }
    return run;
}

CommandLineRun runClientCommandLine(const QStringList& arguments, const QString& programFolder,
                                    const QString& iniFile, const TdmRegistryCtl& registry)
{
    const auto server = valueOption("server", "HOST");
    const QCommandLineOption local(QStringLiteral("local"));
    const auto port = valueOption("port", "N");
    const auto retry = valueOption("retry", "SECONDS");
    const auto tempDir = valueOption("temp-dir", "DIR");
    const auto installFolder = valueOption("install-folder", "DIR");
    const auto enrol = valueOption("enrol", "CODE");
    const auto request = valueOption("request", "FILE");
    const auto certificate = valueOption("certificate", "FILE");
    QCommandLineParser parser;
    parser.addOptions(
        {server, local, port, retry, tempDir, installFolder, enrol, request, certificate});
    CommandLineRun run;
    if (!parse(parser, arguments, run)) {
        return run;
    }
    const int options = int(parser.optionNames().size());
    if (parser.isSet(request) || parser.isSet(certificate)) {
        if (options != 1) {
            return {2, {QStringLiteral("give --request FILE or --certificate FILE on its own")}};
        }
        return requestOrInstall(parser.value(request), parser.value(certificate));
    }
    if (parser.isSet(enrol) && options == 1) {
        return enrolWith(parser.value(enrol), registry, run);
    }
    if (parser.isSet(enrol) && parser.isSet(local)) {
        return {2, {QStringLiteral("--enrol needs a server (--server HOST)")}};
    }
    if (parser.isSet(server) == parser.isSet(local) ||
        (parser.isSet(server) && parser.value(server).isEmpty())) {
        return {2, {QStringLiteral("give either --server HOST or --local")}};
    }
    takeIniFromWkDir(registry, iniFile);
    const ClientIni ini = readClientIni(iniFile);
    run.messages = ini.problems;
    // The fields as the form fills them from the INI file and the program folder.
    ClientFields fields;
    const QString folder = withoutTrailingSeparator(programFolder);
    fields.installFolder = parser.isSet(installFolder)
                               ? withoutTrailingSeparator(parser.value(installFolder))
                               : folder;
    fields.local = parser.isSet(local);
    fields.address = parser.isSet(server) ? parser.value(server) : ini.address;
    fields.port = QString::number(ini.port);
    fields.retry = QString::number(ini.retry);
    fields.monitorTime = QString::number(ini.monitorTime);
    fields.tempDir =
        parser.isSet(tempDir) ? withoutTrailingSeparator(parser.value(tempDir)) : folder;
    if (!numberOption(parser, port, 1, kMaxPort, &fields.port, run) ||
        !numberOption(parser, retry, 1, 86400, &fields.retry, run)) {
        return run;
    }
    writeClientSettings(registry, fields);
    writeAutostartEntry(watcherProgram(fields.installFolder));
    if (parser.isSet(enrol)) {
        return enrolWith(parser.value(enrol), registry, run);
    }
    return run;
}

int runWithoutWindow(int argc, char** argv, const ProgramTraits& traits,
                     const std::function<CommandLineRun(const QStringList& arguments,
                                                        const QString& programFolder)>& setUp)
{
    // Has to exist before the calls to arguments() and applicationDirPath() below, which depend on
    // the application object.
    QCoreApplication app(argc, argv);
    StderrOutput out;
    int rc = 0;
    const int entry = runProgram(traits, out, [&] {
        QStringList arguments = QCoreApplication::arguments();
        arguments.removeFirst();
        const CommandLineRun run = setUp(arguments, QCoreApplication::applicationDirPath());
        const QByteArray name = QCoreApplication::applicationName().toLocal8Bit();
        for (const QString& message : run.messages) {
            std::fprintf(stderr, "%s: %s\n", name.constData(), qPrintable(message));
        }
        rc = run.exitCode;
    });
    // A nonzero result of the entry routine wins over the setup's own exit code. If the body ends
    // early, rc is still 0 and only entry can tell of the failure.
    return entry != 0 ? entry : rc;
}

} // namespace qmk::setup
