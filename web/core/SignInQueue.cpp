#include "web/core/SignInQueue.h"

#include "platform/LocalSocket.h"

#include <algorithm>
#include <cstdio>

namespace qmk::web {

SignInQueue::SignInQueue(QString socketPath) : m_socketPath(std::move(socketPath))
{
    for (int i = 0; i < kWorkers; ++i) {
        m_threads.emplace_back([this] { work(); });
    }
}

SignInQueue::~SignInQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads) {
        t.join();
    }
}

int SignInQueue::waiting() const
{
    std::lock_guard lock(m_mutex);
    return int(m_jobs.size());
}

bool SignInQueue::submit(SignInRequest request, Done done)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping || m_jobs.size() >= size_t(kCapacity)) {
            request.password.fill('\0');
            return false;
        }
        QElapsedTimer waiting;
        waiting.start();
        m_jobs.push_back({std::move(request), std::move(done), waiting});
    }
    m_wake.notify_one();
    return true;
}

void SignInQueue::work()
{
    TcpSocket helper;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_jobs.empty()) {
            return; // stopping, nothing left
        }
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        const bool stopping = m_stopping;
        lock.unlock();
        SignInAnswer answer;
        if (!stopping && job.waiting.elapsed() < kMaxWaitMs) {
            QElapsedTimer took;
            took.start();
            answer = ask(helper, job.request);
            const qint64 ms = took.elapsed();
            if (job.request.kind == SignInKind::Authenticate) {
                const qint64 hold = holdMs();
                record(ms);
                if (answer.outcome == SignInOutcome::Refused && ms < hold) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(hold - ms));
                }
            }
        }
        job.request.password.fill('\0');
        job.done(answer);
        lock.lock();
    }
}

SignInAnswer SignInQueue::ask(TcpSocket& helper, const SignInRequest& request)
{
    // The helper's connection may have ended (the helper restarted): one more try on a new one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!helper.isOpen()) {
            helper = localsocket::connect(m_socketPath);
            if (!helper.isOpen()) {
                std::fprintf(stderr, "qmkWeb: cannot reach the sign-in helper at %s\n",
                             qUtf8Printable(m_socketPath));
                return {};
            }
        }
        if (sendRequest(helper, request)) {
            if (const std::optional<SignInAnswer> answer = readAnswer(helper, kAnswerTimeoutMs)) {
                return *answer;
            }
        }
        helper.close();
    }
    std::fprintf(stderr, "qmkWeb: the sign-in helper did not answer\n");
    return {};
}

qint64 SignInQueue::holdMs()
{
    std::lock_guard lock(m_mutex);
    const auto slowest = std::max_element(m_recentMs.cbegin(), m_recentMs.cend());
    return slowest == m_recentMs.cend() ? 0 : std::min<qint64>(*slowest, kMaxHoldMs);
}

void SignInQueue::record(qint64 ms)
{
    std::lock_guard lock(m_mutex);
    m_recentMs.push_back(ms);
    if (m_recentMs.size() > size_t(kRecentChecks)) {
        m_recentMs.pop_front();
    }
}

} // namespace qmk::web
