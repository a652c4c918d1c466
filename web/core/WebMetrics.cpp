#include "web/core/WebMetrics.h"

#include "platform/PrometheusText.h"

namespace qmk::web {

void WebMetrics::answered(int status)
{
    const int cls = status / 100;
    if (cls >= 1 && cls <= 5) {
        ++m_byClass[size_t(cls - 1)];
    }
}

QByteArray WebMetrics::text(const Gauges& gauges) const
{
    using namespace prometheus;
    QByteArray out;
    describe(out, "qmk_web_responses_total", "counter", "Responses sent, by status class.");
    for (size_t i = 0; i < m_byClass.size(); ++i) {
        sample(out, "qmk_web_responses_total{class=\"" + QByteArray::number(i + 1) + "xx\"}",
               m_byClass[i].load());
    }
    single(out, "qmk_web_sign_in_refused_total", "counter",
           "Sign-in attempts refused by the limiter (too many from an address or at an account).",
           gauges.signInRefused);
    single(out, "qmk_web_sign_in_queue", "gauge", "Sign-in checks waiting for the sign-in helper.",
           gauges.signInQueue);
    single(out, "qmk_web_sessions", "gauge", "Sessions open.", gauges.sessions);
    single(out, "qmk_web_database_read_failures_total", "counter",
           "Page reads of the print database that failed.", m_readFailures.load());
    return out;
}

} // namespace qmk::web
