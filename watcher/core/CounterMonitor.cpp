#include "watcher/core/CounterMonitor.h"

#include "platform/ProcessLauncher.h"
#include "shared/Clock.h"

namespace qmk::watcher {

namespace {

constexpr int kNamesCheckMs = 10 * 60 * 1000;

} // namespace

CounterMonitor::CounterMonitor()
    : CounterMonitor(
          &CounterMonitor::startProgram, [] { return qmk::Clock::now(); },
          [](const QString& program, QString* why) {
              return process::isTrustedProgram(program, why);
          })
{}

CounterMonitor::CounterMonitor(Launcher launcher, Clock clock, TrustCheck trust)
    : m_launcher(std::move(launcher)), m_clock(std::move(clock)), m_trust(std::move(trust))
{}

bool CounterMonitor::startProgram(const QString& program, const QString& commandLine)
{
    process::reapChildren();
    // The machine store is writable by every local user: run only what they could not plant.
    if (!process::isTrustedProgram(program)) {
        return false;
    }
    // Without a command line the program's path stands in the first place, as usual.
    const QStringList argv =
        commandLine.isEmpty() ? QStringList{program} : process::splitCommandLine(commandLine);
    return process::startDetached(program, argv).has_value();
}

bool CounterMonitor::launchAgent(const QString& commandLine)
{
    const QString program = m_registry.read(settings::AgentPath);
    QString why;
    if (m_trust && !m_trust(program, &why)) {
        const QString problem =
            QStringLiteral("AgentPath「%1」を起動できません: %2").arg(program, why);
        // Must run before m_agentProblem is overwritten. The flag survives only when path and
        // reason repeat word for word; a different text counts as new again.
        m_problemShown = m_problemShown && problem == m_agentProblem;
        m_agentProblem = problem;
        return false;
    }
    // Passing the check forgets the refusal, so the same one counts as new if it comes back.
    m_agentProblem.clear();
    m_problemShown = false;
    return m_launcher(program, commandLine);
}

bool CounterMonitor::takeNewAgentProblem()
{
    if (m_agentProblem.isEmpty() || m_problemShown) {
        return false;
    }
    m_problemShown = true;
    return true;
}

void CounterMonitor::startAgentAlone()
{
    launchAgent(QString());
}

int CounterMonitor::pollIntervalMs() const
{
    return pollIntervalMs(m_registry.read(settings::MonitorTime));
}

int CounterMonitor::pollIntervalMs(qint32 seconds)
{
    // Multiplied in 64 bits because the product can pass the int range: 2147484 seconds would be
    // 2147484000 ms and is cut to 2147483647.
    return seconds > 0 ? int(std::min<qint64>(qint64(seconds) * 1000, INT32_MAX)) : 5000;
}

QString CounterMonitor::reportCommandLine(const QDateTime& now, int pages, int sides, int sheets,
                                          const QString& printer,
                                          const std::optional<record::Extension>& extension)
{
    const QDate d = now.date();
    const QTime t = now.time();
    QString line =
        QString::asprintf("-x %04d%02d%02d%02d%02d%02d%04d %d %d %d ", d.year(), d.month(), d.day(),
                          t.hour(), t.minute(), t.second(), t.msec(), pages, sides, sheets);
    if (extension) {
        const record::Extension& e = *extension;
        QString paper = e.mediaSize;
        paper.remove(u'"');
        line += QStringLiteral("#2 %1 %2 %3 ")
                    .arg(e.colorPages ? QString::number(*e.colorPages) : QStringLiteral("-"),
                         !e.pagesExact   ? QStringLiteral("-")
                         : *e.pagesExact ? QStringLiteral("1")
                                         : QStringLiteral("0"),
                         paper.isEmpty()        ? QStringLiteral("-")
                         : paper.contains(u' ') ? u'"' + paper + u'"'
                                                : paper);
    }
    return line + printer;
}

std::pair<int, qint32> CounterMonitor::moved(const QString& sourceKey,
                                             const settings::IntSetting& value) const
{
    qint32 base = m_registry.readKey(HKEY_CURRENT_USER, kSettingsKey, value);
    const qint32 total = m_registry.readKey(HKEY_CURRENT_USER, sourceKey, value);
    if (base > total) {
        base = 0;
    }
    return {int(qint64(total) - base), total};
}

CounterMonitor::CupsReport CounterMonitor::cupsReport(const QString& sourceKey) const
{
    CupsReport r;
    std::tie(r.sides, r.sidesTotal) = moved(sourceKey, settings::SidesPrinted);
    int color = 0;
    std::tie(color, r.colorTotal) = moved(sourceKey, settings::ColorPagesPrinted);
    const auto flag = [&](const settings::IntSetting& value) {
        return m_registry.readKey(HKEY_CURRENT_USER, sourceKey, value) == 1;
    };
    if (flag(settings::ColorTold)) {
        r.extension.colorPages = color;
    }
    r.extension.pagesExact = flag(settings::PagesExact);
    r.extension.mediaSize = m_registry.readKey(HKEY_CURRENT_USER, sourceKey, settings::MediaSize);
    return r;
}

bool CounterMonitor::sourcePollDue() const
{
    return m_registry.read(settings::FPVersion) == cupscounter::kSourceVersion;
}

bool CounterMonitor::PollSource()
{
    const bool reachable = m_cups.poll().reachable();
    // The deadline starts out expired and an unanswered poll does not move it, so the check waits
    // for an answer.
    if (reachable && m_nextNamesCheck.hasExpired()) {
        *m_userNames = cupscounter::CupsJobs(m_cups.user()).userNames();
        m_nextNamesCheck.setRemainingTime(kNamesCheckMs);
    }
    return reachable;
}

CounterMonitor::After CounterMonitor::Poll()
{
    return PollCounters(sourcePollDue() ? std::optional<bool>(PollSource()) : std::nullopt);
}

CounterMonitor::After CounterMonitor::PollCounters(std::optional<bool> sourceAnswered)
{
    if (sourceAnswered) {
        m_sourceReachable = sourceAnswered;
    }
    const QString sourceKey = m_registry.read(settings::FPKeyMain);
    qint32 basePages = m_registry.readKey(HKEY_CURRENT_USER, kSettingsKey, settings::PagesPrinted);
    const qint32 pages = m_registry.readKey(HKEY_CURRENT_USER, sourceKey, settings::PagesPrinted);
    if (basePages > pages) {
        basePages = 0; // the source was reset
    }
    if (pages != basePages) {
        const auto [sheetDiff, sheets] = moved(sourceKey, settings::SheetsPrinted);
        const QString printer = m_registry.readKey(
            HKEY_CURRENT_USER, m_registry.read(settings::FPKeyPrint), settings::PrinterName);
        const int pageDiff = int(qint64(pages) - basePages);
        // The other sources count no sides of their own: the sides are the pages. The CUPS
        // source tells its sides, colour pages and paper.
        const std::optional<CupsReport> cups =
            sourcePollDue() ? std::optional(cupsReport(sourceKey)) : std::nullopt;
        const QString commandLine =
            cups ? reportCommandLine(m_clock(), pageDiff, cups->sides, sheetDiff, printer,
                                     cups->extension)
                 : reportCommandLine(m_clock(), pageDiff, pageDiff, sheetDiff, printer);
        // The baseline moves only once the agent has the report; otherwise the next poll
        // reports the same jobs again with whatever came since.
        if (launchAgent(commandLine)) {
            m_registry.writeKey(HKEY_CURRENT_USER, kSettingsKey, settings::PagesPrinted, pages);
            m_registry.writeKey(HKEY_CURRENT_USER, kSettingsKey, settings::SheetsPrinted, sheets);
            if (cups) {
                m_registry.writeKey(HKEY_CURRENT_USER, kSettingsKey, settings::SidesPrinted,
                                    cups->sidesTotal);
                m_registry.writeKey(HKEY_CURRENT_USER, kSettingsKey, settings::ColorPagesPrinted,
                                    cups->colorTotal);
            }
        }
    }
    if (m_registry.read(settings::qmkWatchStop) == settings::kStopRequested) {
        m_registry.write(settings::qmkWatchStop, settings::kStopAcknowledged);
        return After::Exit;
    }
    return After::Continue;
}

} // namespace qmk::watcher
