#pragma once
// Sessions end when their account no longer holds: every few minutes each account with an open
// session is checked again through the sign-in helper (may it still be used, is it still in the
// administrators' group), and the sessions of an account that may not be used, or the
// administrator's sessions of one that has left the group, end. When the helper cannot answer,
// the sessions stay until the next round (they end by their own times anyway).

#include "web/core/SessionStore.h"
#include "web/core/SignInQueue.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace qmk::web {

class AccountWatch {
public:
    AccountWatch(SessionStore& sessions, SignInQueue& queue, int intervalSeconds);
    ~AccountWatch();
    AccountWatch(const AccountWatch&) = delete;
    AccountWatch& operator=(const AccountWatch&) = delete;

private:
    void checkAll();
    // The helper's answer about the account; none when stopping first.
    std::optional<SignInAnswer> ask(const QString& account);

    SessionStore& m_sessions;
    SignInQueue& m_queue;
    const int m_intervalSeconds;
    std::mutex m_mutex;
    std::condition_variable m_stop;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace qmk::web
