#include "console/core/ConsoleSession.h"

#include "shared/Settings.h"

#include <QScopeGuard>
#include <exception>

namespace qmk::console {

namespace {

// The failure of work, as its box says it.
template <typename F> std::optional<QString> failureOf(F&& work)
{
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
    const qint32 setting = m_registry.read(settings::PortNumberConsole);
    // A port outside the range fails like the closed port 0.
    m_lock.emplace(quint16(setting > 0 && setting <= 65535 ? setting : 0));
    switch (m_lock->acquire()) {
    case ConsoleLockClient::Result::Granted:
        ++m_locksTaken;
        return true;
    case ConsoleLockClient::Result::Refused:
        break;
    case ConsoleLockClient::Result::ConnectFailed:
        m_registry.write(settings::ErrorMsg, m_lock->errorText());
        break;
    case ConsoleLockClient::Result::SocketFailed:
        m_feedback.warn(context,
                        QStringLiteral("エラー: socket(), Error = %1").arg(m_lock->errorNumber()));
        break;
    case ConsoleLockClient::Result::AddressFailed:
        m_feedback.warn(context, QStringLiteral("エラー:アドレスを解決できない "));
        break;
    }
    m_lock.reset();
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
        const auto release = qScopeGuard([this] {
            --m_depth;
            unlock();
        });
        failure = failureOf([&] { work(database()); });
    }
    if (failure) {
        m_feedback.fail(context, *failure);
        return Run::Failed;
    }
    return Run::Done;
}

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
