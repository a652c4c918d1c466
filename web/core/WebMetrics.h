#pragma once
// The web view's figures, as its metrics endpoint (WebMetricsListen) tells them: the responses
// by status class and the page reads the database failed, counted as they happen (atomics: the
// request threads add to them), and the gauges read when asked.

#include <QByteArray>
#include <array>
#include <atomic>

namespace qmk::web {

class WebMetrics {
public:
    // A response queued with status.
    void answered(int status);
    // A page's read of the print database failed.
    void readFailed() { ++m_readFailures; }

    struct Gauges {
        qint64 sessions = 0;      // sessions open
        qint64 signInQueue = 0;   // sign-in checks waiting for the helper
        qint64 signInRefused = 0; // attempts the limiter refused since the start
    };
    QByteArray text(const Gauges& gauges) const;

private:
    std::array<std::atomic<qint64>, 5> m_byClass{}; // 1xx to 5xx
    std::atomic<qint64> m_readFailures{0};
};

} // namespace qmk::web
