/*
 * Turns growing print totals into agent launches. Poll compares the source's page total with a
 * baseline kept under kSettingsKey, hands the difference to the agent as a command line and moves
 * the baseline after a successful launch. It then answers the stop flag. Launches pass through
 * launchAgent, which also keeps the text of a refused program until takeNewAgentProblem hands it
 * on. The launcher, clock and trust check are passed in, and the default constructor supplies the
 * real ones.
 */
#include "watcher/CounterMonitor.h"

#include "platform/ProcessLauncher.h"

namespace qmk {

namespace {
const QString kPages = QStringLiteral("PagesPrinted");
const QString kSheets = QStringLiteral("SheetsPrinted");
} // namespace

CounterMonitor::CounterMonitor()
    : CounterMonitor(
          &CounterMonitor::startProgram, [] { return QDateTime::currentDateTime(); },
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
    const QString program = m_registry.ReadSettingString(QStringLiteral("AgentPath"));
    QString why;
    if (m_trust && !m_trust(program, &why)) {
        const QString problem =
            QStringLiteral("AgentPath「%1」を起動できません: %2").arg(program, why);
        // The shown mark survives only while the same text repeats, so a lasting refusal is
        // announced once, but another path or reason counts as new. A program that passes the
        // check clears both fields, so a later refusal is announced again.
        m_problemShown = m_problemShown && problem == m_agentProblem;
        m_agentProblem = problem;
        return false;
    }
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
    return pollIntervalMs(m_registry.ReadSettingInteger(QStringLiteral("MonitorTime")));
}

int CounterMonitor::pollIntervalMs(qint32 seconds)
{
    // Zero and negative settings give 5000 ms and 10 gives 10000. The product is taken in 64 bits
    // and capped, so 3000000 seconds gives 2147483647 instead of overflowing.
    return seconds > 0 ? int(std::min<qint64>(qint64(seconds) * 1000, INT32_MAX)) : 5000;
}

QString CounterMonitor::reportCommandLine(const QDateTime& now, int pages, int sides, int sheets,
                                          const QString& printer)
{
    const QDate d = now.date();
    const QTime t = now.time();
    // Milliseconds fill four digits: 5 March 2024 14:07:09.045 with 12 pages, 12 sides, 6 sheets
    // and printer LP1 gives "-x 202403051407090045 12 12 6 LP1". The printer name is appended
    // outside the format, so a percent sign in it stays literal.
    return QString::asprintf("-x %04d%02d%02d%02d%02d%02d%04d %d %d %d ", d.year(), d.month(),
                             d.day(), t.hour(), t.minute(), t.second(), t.msec(), pages, sides,
                             sheets) +
           printer;
}

CounterMonitor::After CounterMonitor::Poll()
{
    const QString sourceKey = m_registry.ReadSettingString(QStringLiteral("FPKeyMain"));
    qint32 basePages = m_registry.ReadKeyInteger(HKEY_CURRENT_USER, kSettingsKey, kPages);
    const qint32 pages = m_registry.ReadKeyInteger(HKEY_CURRENT_USER, sourceKey, kPages);
    // With baseline 120 and total 150 the report says 30 pages. After a reset to 8 the baseline
    // counts as 0 and the report says 8.
    if (basePages > pages) {
        basePages = 0; // the source was reset
    }
    if (pages != basePages) {
        qint32 baseSheets = m_registry.ReadKeyInteger(HKEY_CURRENT_USER, kSettingsKey, kSheets);
        const qint32 sheets = m_registry.ReadKeyInteger(HKEY_CURRENT_USER, sourceKey, kSheets);
        if (baseSheets > sheets) {
            baseSheets = 0;
        }
        const QString printer = m_registry.ReadKeyString(
            HKEY_CURRENT_USER, m_registry.ReadSettingString(QStringLiteral("FPKeyPrint")),
            QStringLiteral("PrinterName"));
        const int pageDiff = int(qint64(pages) - basePages);
        const QString commandLine = reportCommandLine(m_clock(), pageDiff, pageDiff,
                                                      int(qint64(sheets) - baseSheets), printer);
        // The baseline moves only once the agent has the report; otherwise the next poll
        // reports the same jobs again with whatever came since.
        if (launchAgent(commandLine)) {
            m_registry.WriteKeyInteger(HKEY_CURRENT_USER, kSettingsKey, kPages, pages);
            m_registry.WriteKeyInteger(HKEY_CURRENT_USER, kSettingsKey, kSheets, sheets);
        }
    }
    // The flag is read after the report, so pages already counted are handed over before the
    // program ends. Changing 1 to 2 marks the request as taken.
    if (m_registry.ReadKeyInteger(HKEY_LOCAL_MACHINE, kSettingsKey,
                                  QStringLiteral("qmkWatchStop")) == 1) {
        m_registry.WriteKeyInteger(HKEY_LOCAL_MACHINE, kSettingsKey, QStringLiteral("qmkWatchStop"),
                                   2);
        return After::Exit;
    }
    return After::Continue;
}

} // namespace qmk
