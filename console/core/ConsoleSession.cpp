/*
 * Runs handlers' database work under the console lock. The outermost run() turns busy on, takes
 * the lock, does the work and undoes both in reverse order, while m_depth tells an inner run()
 * that the lock is already held. guard() gives the same busy state and error handling without lock
 * or database.
 */
#include "console/core/ConsoleSession.h"

#include "shared/Settings.h"

#include <QScopeGuard>
#include <exception>

namespace qmk::console {

namespace {

// The failure of work, as its box says it.
template <typename F> std::optional<QString> failureOf(F&& work)
{
    // nullopt means the work ended normally; any exception becomes text, so none leaves through
    // here.
    try {
        std::forward<F>(work)();
        return std::nullopt;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace

ConsoleSession::ConsoleSession(SessionFeedback& feedback) : m_feedback(feedback) {}

ConsoleSession::~ConsoleSession()
{
    unlock();
}

bool ConsoleSession::lock(QObject* context)
{
    // Without the range test a setting of 70000 would wrap to port 4464 in the quint16.
    const qint32 setting = m_registry.read(settings::PortNumberConsole);
    // A port outside the range fails like the closed port 0.
    m_lock.emplace(quint16(setting > 0 && setting <= 65535 ? setting : 0));
    QString refusal;
    switch (m_lock->acquire()) {
    case ConsoleLockClient::Result::Granted:
        ++m_locksTaken;
        m_feedback.lockAnswered(std::nullopt);
        return true;
    case ConsoleLockClient::Result::Refused:
        // Error number 0 means there is no error text to pass on, so a fixed message is used.
        refusal = m_lock->errorNumber() != 0
                      ? m_lock->errorText()
                      : QStringLiteral("ロックが拒否されました (ほかのコンソールが使用中です)");
        break;
    case ConsoleLockClient::Result::ConnectFailed:
        m_registry.write(settings::ErrorMsg, m_lock->errorText());
        refusal = m_lock->errorText();
        break;
    case ConsoleLockClient::Result::SocketFailed:
        refusal = QStringLiteral("エラー: socket(), Error = %1").arg(m_lock->errorNumber());
        m_feedback.warn(context, refusal);
        break;
    case ConsoleLockClient::Result::AddressFailed:
        refusal = QStringLiteral("エラー:アドレスを解決できない ");
        m_feedback.warn(context, refusal);
        break;
    }
    // Dropped on each failed path so that held() stays false; the refusal text was copied out
    // beforehand.
    m_lock.reset();
    m_feedback.lockAnswered(refusal.trimmed());
    return false;
}

void ConsoleSession::unlock()
{
    if (m_lock) {
        m_lock->release();
        m_lock.reset();
    }
}

QSqlDatabase ConsoleSession::database()
{
    if (!m_database) {
        // Counted across all sessions because Qt replaces a connection when its name is used
        // again. The path is read once, and the connection then serves later runs.
        static int connections = 0;
        m_database =
            std::make_unique<PrintDatabase>(QStringLiteral("qmkConsole%1").arg(++connections),
                                            m_registry.read(settings::DatabasePath));
    }
    return m_database->database();
}

ConsoleSession::Run ConsoleSession::run(QObject* context,
                                        const std::function<void(const QSqlDatabase&)>& work)
{
    // Exceptions are not caught here: they pass to the outermost run(), which shows the failure
    // once. The guard still restores the depth.
    if (m_depth > 0) {
        ++m_depth;
        const auto leave = qScopeGuard([this] { --m_depth; });
        work(database());
        return Run::Done;
    }
    std::optional<QString> failure;
    {
        m_feedback.setBusy(true);
        const auto idle = qScopeGuard([this] { m_feedback.setBusy(false); });
        if (!lock(context)) {
            return Run::Refused;
        }
        ++m_depth;
        // Declared after idle and so run before it: the lock is released first, then busy ends,
        // both before fail() is called.
        const auto release = qScopeGuard([this] {
            --m_depth;
            unlock();
        });
        // database() is called inside the work so that a failure to open it is caught and shown
        // too.
        failure = failureOf([&] { work(database()); });
    }
    if (failure) {
        m_feedback.fail(context, *failure);
        return Run::Failed;
    }
    return Run::Done;
}

// Leaves m_depth alone, so a run() inside it takes the lock itself. That run() shows its own
// failure, and guard() still returns true.
bool ConsoleSession::guard(QObject* context, const std::function<void()>& work)
{
    std::optional<QString> failure;
    {
        m_feedback.setBusy(true);
        const auto idle = qScopeGuard([this] { m_feedback.setBusy(false); });
        failure = failureOf(work);
    }
    if (failure) {
        m_feedback.fail(context, *failure);
    }
    return !failure;
}

} // namespace qmk::console
