// A collector's first poll: taking the history as counted, and whether CUPS keeps one.

#include "collector/Collector.h"

#include <QFile>
#include <algorithm>

namespace qmk::collector {

using cupscounter::CupsJobs;
using cupscounter::JobRef;

namespace {

// cupsd.conf of the server's folder (CUPS_SERVERROOT, as for cupsd itself, else /etc/cups), when
// this user may read it: whether it sets PreserveJobHistory off.
bool configuredWithoutHistory()
{
    const QString root = qEnvironmentVariable("CUPS_SERVERROOT", QStringLiteral("/etc/cups"));
    QFile conf(root + QStringLiteral("/cupsd.conf"));
    if (!conf.open(QIODevice::ReadOnly)) {
        return false;
    }
    for (const QByteArray& line : conf.readAll().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() == 2 && words[0].compare("PreserveJobHistory", Qt::CaseInsensitive) == 0) {
            const QByteArray v = words[1].toLower();
            return v == "no" || v == "off" || v == "false" || v == "0";
        }
    }
    return false;
}

} // namespace

PollResult Collector::adopt(CupsJobs& cups, const std::optional<JobRef>& lowest)
{
    // A first run counts from now on: the jobs in the history may have been counted by the
    // clients' watchers before.
    const auto all = cups.jobsFrom(1, false);
    if (!all) {
        return PollResult::unreachable(cups.error());
    }
    CollectorState first;
    first.settled = first.settled.afterListing(*all, *all, lowest);
    first.seenUpTo(first.settled.seen, first.settled.seenCreated);
    for (const JobRef& j : *all) {
        if (!j.finished()) {
            first.wait(j.id, j.created);
        }
    }
    first.awaitingFirstJob = all->isEmpty();
    PollResult r;
    r.outcome = PollResult::Outcome::Adopted;
    r.adopted =
        int(std::count_if(all->begin(), all->end(), [](const JobRef& j) { return j.finished(); }));
    m_state = first;
    m_askedHistory = true;
    r.noHistory = keepsNoHistory(cups);
    return r;
}

bool Collector::keepsNoHistory(CupsJobs& cups) const
{
    if (configuredWithoutHistory()) {
        return true;
    }
    // Only a server that has numbered jobs can show it keeps none of them finished.
    if (!m_state || (m_state->settled.seen == 0 && !m_state->awaitingFirstJob)) {
        return false;
    }
    const auto all = cups.jobsFrom(1, false);
    return all &&
           std::none_of(all->begin(), all->end(), [](const JobRef& j) { return j.finished(); }) &&
           (m_state->settled.seen > 0 || !all->isEmpty());
}

} // namespace qmk::collector
