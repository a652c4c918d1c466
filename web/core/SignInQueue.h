#pragma once
// The web view's questions to its sign-in helper (qmkWebAuth), asked on threads of their own so
// that a slow password check never holds a thread that serves pages: a bounded queue, and
// kWorkers threads, each with a connection of its own to the helper, which bound the PAM checks
// in flight. A question that cannot wait (the queue is full) is refused at once; one that waited
// longer than kMaxWaitMs is answered Failed without asking. A wrong password is answered no
// sooner than the slowest of the recent checks took, so that an unknown account, which PAM
// refuses at once, cannot be told from a known one by the time the answer takes.

#include "web/signin/SignInProtocol.h"

#include <QElapsedTimer>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qmk::web {

class SignInQueue {
public:
    static constexpr int kWorkers = 2;
    static constexpr int kCapacity = 32;
    static constexpr int kMaxWaitMs = 10000;
    // How long the helper may take to answer one question.
    static constexpr int kAnswerTimeoutMs = 30000;
    // The most a wrong password's answer is held back for, and the checks it goes by.
    static constexpr int kMaxHoldMs = 3000;
    static constexpr int kRecentChecks = 32;

    using Done = std::function<void(const SignInAnswer&)>;

    // socketPath: the helper's socket (Locations::webAuthSocket()).
    explicit SignInQueue(QString socketPath);
    // Answers every waiting question Failed and ends the threads.
    ~SignInQueue();
    SignInQueue(const SignInQueue&) = delete;
    SignInQueue& operator=(const SignInQueue&) = delete;

    // Queues the question; done is called on a thread of the queue's with the answer. False
    // (and done never called) when kCapacity questions are waiting.
    bool submit(SignInRequest request, Done done);
    // The questions waiting for a worker.
    int waiting() const;

private:
    struct Job {
        SignInRequest request;
        Done done;
        QElapsedTimer waiting;
    };

    void work();
    SignInAnswer ask(TcpSocket& helper, const SignInRequest& request);
    // How long a wrong password's answer takes at least, from the recent checks.
    qint64 holdMs();
    void record(qint64 ms);

    const QString m_socketPath;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    std::deque<qint64> m_recentMs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace qmk::web
