// Brings the section tree and its members in step with the directory: users and their
// departments from LDAP or a CSV file, as the DirSync settings name them (docs/DIRECTORY.md).
// Usage: qmkdirsync [--dry-run] [--force]
// The directory is read first; then, under the collection server's console lock
// (PortNumberConsole), the print database (DatabasePath) is read and the changes written in one
// transaction. Every change goes to stdout, one line each ("new section", "changed section",
// "emptied section", "new user", "moved user", "placed user", "removed user", "display name"),
// warnings and the counts to stderr; the run and its counts are recorded in the database
// (tblDirSyncRun). --dry-run prints the changes and writes nothing. A run that would take more
// than DirSyncMaxMovePercent of the users in sections out of them is stopped unless --force.
// Exit status 0 when done, 1 when the directory, the lock or the database failed (nothing is
// changed), 2 on a wrong command line, 3 when stopped by the share limit.

#include "console/core/DirectorySync.h"
#include "shared/Clock.h"
#include "shared/ConsoleLockClient.h"
#include "shared/Settings.h"
#include "shared/TdmRegistryCtl.h"
#include "shared/db/PrintDatabase.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <functional>

using namespace qmk;
using namespace qmk::console;
using namespace Qt::StringLiterals;

namespace {

void say(const QString& line)
{
    std::fprintf(stderr, "qmkdirsync: %s\n", qUtf8Printable(line));
}

int fail(const QString& message, int code = 1)
{
    say(message);
    return code;
}

// Runs work on the database under the console lock; a message when that cannot be done.
std::optional<QString> underLock(const TdmRegistryCtl& reg,
                                 const std::function<void(const QSqlDatabase&)>& work)
{
    const qint32 port = reg.read(settings::PortNumberConsole);
    ConsoleLockClient client{quint16(port > 0 && port <= 65535 ? port : 0)};
    const ConsoleLock lock(client);
    if (lock.result() == ConsoleLockClient::Result::Refused) {
        return u"the collection server refused the console lock (port %1%2); try again"_s.arg(port)
            .arg(client.errorNumber() != 0 ? u": "_s + client.errorText() : QString());
    }
    if (!lock.granted()) {
        return u"the console lock cannot be taken: no collection server answers on port %1"
               " (%2)"_s.arg(port)
                   .arg(client.errorText());
    }
    try {
        const PrintDatabase pdb(u"qmkdirsync"_s, reg.read(settings::DatabasePath));
        work(pdb.database());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(u"Brings the sections and their members in step with the"
                                " directory (LDAP or a CSV file)."_s);
    p.addHelpOption();
    const QCommandLineOption dryRun(u"dry-run"_s, u"print the changes, write nothing"_s);
    const QCommandLineOption force(u"force"_s, u"write even when more users would move than"
                                               " DirSyncMaxMovePercent allows"_s);
    p.addOptions({dryRun, force});
    if (!p.parse(app.arguments())) {
        return fail(p.errorText(), 2);
    }
    if (p.isSet(u"help"_s)) {
        p.showHelp(0);
    }
    if (!p.positionalArguments().isEmpty()) {
        return fail(u"no arguments are taken but --dry-run and --force"_s, 2);
    }
    const TdmRegistryCtl reg;
    const auto read = readDirectoryConfig(reg);
    if (const QString* message = std::get_if<QString>(&read)) {
        return fail(*message);
    }
    const DirectoryConfig& config = std::get<DirectoryConfig>(read);
    const QDateTime started = Clock::now();
    DirectorySnapshot directory;
    try {
        directory = readDirectory(config);
    } catch (const DirectoryError& e) {
        say(e.message() + u"; nothing changed"_s);
        if (!p.isSet(dryRun)) {
            if (const auto lockFailure = underLock(reg, [&](const QSqlDatabase& db) {
                    recordFailedSync(db, sourceName(config), started, e.message());
                })) {
                say(u"the failed run is not recorded: "_s + *lockFailure);
            }
        }
        return 1;
    }
    SyncResult result;
    const SyncRequest request{p.isSet(dryRun), p.isSet(force)};
    if (const auto failure = underLock(reg, [&](const QSqlDatabase& db) {
            result = syncDatabase(db, directory, config, request, started);
        })) {
        return fail(*failure + u"; nothing changed"_s);
    }
    for (const QString& line : std::as_const(result.plan.changes)) {
        std::printf("%s\n", qUtf8Printable(line));
    }
    std::fflush(stdout);
    for (const QString& warning : std::as_const(result.plan.warnings)) {
        say(u"warning: "_s + warning);
    }
    say(resultText(result, config));
    return result.outcome == RunOutcome::Stopped ? 3 : 0;
}
