#pragma once
// The watcher's work without its window: the agent start at start-up and the poll that compares
// the counter source's totals with the user's baseline and reports the difference to the agent.

#include "shared/PrintRecord.h"
#include "shared/TdmRegistryCtl.h"
#include "shared/cupscounter/CupsCounter.h"
#include "shared/cupscounter/CupsJobs.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <atomic>
#include <functional>
#include <memory>

namespace qmk::watcher {

class CounterMonitor {
public:
    // Starts a program with a command line (empty: none); true when it started.
    using Launcher = std::function<bool(const QString& program, const QString& commandLine)>;
    using Clock = std::function<QDateTime()>;
    // Whether a program may be run; why: the reason when it may not.
    using TrustCheck = std::function<bool(const QString& program, QString* why)>;

    CounterMonitor();
    // An empty trust check lets every program through to the launcher.
    CounterMonitor(Launcher launcher, Clock clock, TrustCheck trust = {});

    // Start-up step 2: the agent once, with no command line, to send what it keeps.
    void startAgentAlone();
    // The poll interval: MonitorTime seconds, 5 when it is not above 0.
    int pollIntervalMs() const;
    static int pollIntervalMs(qint32 seconds);

    enum class After { Continue, Exit };
    // Whether the chosen source is the CUPS source, which polls a server of its own first.
    bool sourcePollDue() const;
    // The CUPS source's own poll: whether its server answered. It waits for that server (at
    // most its deadline), so the window runs it on a thread of its own; it touches nothing
    // else of the monitor but the user-name check below.
    bool PollSource();
    // Whether the CUPS server takes jobs under any user name, as PollSource last found (it asks
    // at its first answered poll and then every ten minutes); Unknown before.
    cupscounter::UserNames userNames() const { return m_userNames->load(); }
    // Steps 2 to 17 of a poll (the timer itself is the caller's); sourceAnswered: the outcome
    // of PollSource when it ran. Exit: the stop flag was 1 and has been answered with 2.
    After PollCounters(std::optional<bool> sourceAnswered = std::nullopt);
    // PollSource when due, then PollCounters.
    After Poll();
    // Whether the CUPS source answered at its last poll; nothing before its first.
    std::optional<bool> sourceReachable() const { return m_sourceReachable; }

    // Why the last agent start was refused by the trust check; empty when it was not.
    const QString& agentProblem() const { return m_agentProblem; }
    // True once for each new refusal (not again while the same refusal repeats), for a
    // message that should not be shown at every poll.
    bool takeNewAgentProblem();

    // The command line of one report (the text after the program). With an extension (the CUPS
    // source's colour pages, paper and exactness) the printer words follow the words "#2",
    // colour pages ("-": not told), exact ("1", "0", "-") and paper ("-": not told), which the
    // agent reads as a record of the second version.
    static QString reportCommandLine(const QDateTime& now, int pages, int sides, int sheets,
                                     const QString& printer,
                                     const std::optional<record::Extension>& extension = {});

    // The real launcher: a trusted AgentPath started without waiting (see isTrustedProgram).
    static bool startProgram(const QString& program, const QString& commandLine);

private:
    bool launchAgent(const QString& commandLine);
    // A running total of the source against the watcher's baseline of it (a baseline above the
    // total counts from 0: the source was reset): the difference and the total.
    std::pair<int, qint32> moved(const QString& sourceKey, const settings::IntSetting& value) const;
    // The CUPS source's sides, colour and paper of a report, and the baselines they move to.
    struct CupsReport {
        int sides = 0;
        record::Extension extension;
        qint32 sidesTotal = 0;
        qint32 colorTotal = 0;
    };
    CupsReport cupsReport(const QString& sourceKey) const;

    TdmRegistryCtl m_registry;
    Launcher m_launcher;
    Clock m_clock;
    TrustCheck m_trust;
    QString m_agentProblem;
    bool m_problemShown = false;
    cupscounter::CupsCounter m_cups;
    std::optional<bool> m_sourceReachable;
    // Written on PollSource's thread, read on the window's; shared so that the monitor moves.
    std::shared_ptr<std::atomic<cupscounter::UserNames>> m_userNames =
        std::make_shared<std::atomic<cupscounter::UserNames>>(cupscounter::UserNames::Unknown);
    QDeadlineTimer m_nextNamesCheck; // expired: check at the next answered poll
};

} // namespace qmk::watcher
