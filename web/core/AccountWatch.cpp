#include "web/core/AccountWatch.h"

#include <chrono>
#include <future>
#include <memory>

namespace qmk::web {

AccountWatch::AccountWatch(SessionStore& sessions, SignInQueue& queue, int intervalSeconds)
    : m_sessions(sessions), m_queue(queue), m_intervalSeconds(intervalSeconds)
{
    m_thread = std::thread([this] {
        std::unique_lock lock(m_mutex);
        while (!m_stop.wait_for(lock, std::chrono::seconds(m_intervalSeconds),
                                [this] { return m_stopping; })) {
            lock.unlock();
            checkAll();
            lock.lock();
        }
    });
}

AccountWatch::~AccountWatch()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stop.notify_all();
    m_thread.join();
}

void AccountWatch::checkAll()
{
    // One question at a time, so that the checks take one place in the queue at most and none
    // is skipped when sign-ins fill it.
    for (const auto& [account, administrator] : m_sessions.accounts()) {
        const std::optional<SignInAnswer> answer = ask(account);
        if (!answer) {
            return; // stopping
        }
        if (answer->outcome == SignInOutcome::Failed) {
            continue;
        }
        if (answer->outcome != SignInOutcome::Accepted) {
            m_sessions.end(account);
        } else if (administrator && !answer->administrator) {
            m_sessions.end(account, true);
        }
    }
}

std::optional<SignInAnswer> AccountWatch::ask(const QString& account)
{
    for (;;) {
        auto answer = std::make_shared<std::promise<SignInAnswer>>();
        std::future<SignInAnswer> future = answer->get_future();
        const bool queued =
            m_queue.submit({SignInKind::Check, account.toUtf8(), {}},
                           [answer](const SignInAnswer& a) { answer->set_value(a); });
        std::unique_lock lock(m_mutex);
        while (queued && !m_stopping &&
               future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            m_stop.wait_for(lock, std::chrono::milliseconds(50));
        }
        if (m_stopping) {
            return std::nullopt;
        }
        if (queued) {
            return future.get();
        }
        // The queue is full: again in a moment.
        m_stop.wait_for(lock, std::chrono::milliseconds(500));
    }
}

} // namespace qmk::web
