#include "console/core/DirectorySync.h"

#include "console/core/CsvDirectory.h"
#include "console/core/LdapDirectory.h"
#include "shared/Clock.h"

namespace qmk::console {

namespace {

using namespace Qt::StringLiterals;

} // namespace

QString sourceName(const DirectoryConfig& config)
{
    return config.source == DirectoryConfig::Source::Ldap ? config.ldap.uri : config.csvFile;
}

DirectorySnapshot readDirectory(const DirectoryConfig& config)
{
    return config.source == DirectoryConfig::Source::Ldap
               ? readLdapDirectory(config.ldap, config.separator)
               : readCsvDirectory(config.csvFile, config.separator);
}

SyncResult syncDatabase(const QSqlDatabase& db, const DirectorySnapshot& directory,
                        const DirectoryConfig& config, const SyncRequest& request,
                        const QDateTime& started)
{
    SyncResult result;
    result.dryRun = request.dryRun;
    result.plan =
        planSync(directory, readSyncState(db), {config.ownAllSections, config.maxMovePercent});
    RunRecord run{started,          Clock::now(),       sourceName(config),
                  RunOutcome::Done, result.plan.counts, {}};
    if (!request.force && result.plan.exceedsShare(config.maxMovePercent)) {
        result.outcome = RunOutcome::Stopped;
        run.outcome = RunOutcome::Stopped;
        run.message = u"%1 of %2 users in sections would leave them, more than %3 %: run with"
                      " --force"_s.arg(result.plan.usersTakenOut)
                          .arg(result.plan.usersInSections)
                          .arg(config.maxMovePercent);
        if (!request.dryRun) {
            recordSyncRun(db, run);
        }
        return result;
    }
    if (!request.dryRun) {
        applySyncPlan(db, result.plan, run);
    }
    return result;
}

void recordFailedSync(const QSqlDatabase& db, const QString& source, const QDateTime& started,
                      const QString& message)
{
    recordSyncRun(db, {started, Clock::now(), source, RunOutcome::Failed, {}, message});
}

QString resultText(const SyncResult& result, const DirectoryConfig& config)
{
    QString text = sourceName(config) + u": "_s + countsText(result.plan.counts);
    if (result.plan.counts.displayNames > 0) {
        text += u", %1 display names"_s.arg(result.plan.counts.displayNames);
    }
    if (result.outcome == RunOutcome::Stopped) {
        text += u"; stopped: %1 of %2 users in sections would leave them, more than the %3 %"
                " DirSyncMaxMovePercent allows (nothing written; --force writes)"_s
                    .arg(result.plan.usersTakenOut)
                    .arg(result.plan.usersInSections)
                    .arg(config.maxMovePercent);
    } else if (result.dryRun) {
        text += u" (dry run: nothing written)"_s;
    }
    return text;
}

} // namespace qmk::console
