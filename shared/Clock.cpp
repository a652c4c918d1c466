#include "shared/Clock.h"

#include <QMutex>
#include <atomic>

namespace qmk {

namespace {
std::atomic<bool> g_fixed{false};
QMutex g_mutex;
QDateTime g_time; // guarded by g_mutex
} // namespace

QDateTime Clock::now()
{
    if (!g_fixed.load(std::memory_order_acquire)) {
        return QDateTime::currentDateTime();
    }
    const QMutexLocker lock(&g_mutex);
    // Checked again under the lock: a reset() since the first check has left g_time invalid.
    return g_fixed.load(std::memory_order_relaxed) ? g_time : QDateTime::currentDateTime();
}

void Clock::setFixed(const QDateTime& time)
{
    const QMutexLocker lock(&g_mutex);
    g_time = time.toLocalTime();
    g_fixed.store(true, std::memory_order_release);
}

bool Clock::fixFromEnvironment()
{
    if (!qEnvironmentVariableIsSet("QMK_NOW")) {
        return true;
    }
    const QDateTime time = QDateTime::fromString(qEnvironmentVariable("QMK_NOW"), Qt::ISODate);
    if (!time.isValid()) {
        return false;
    }
    setFixed(time);
    return true;
}

void Clock::reset()
{
    const QMutexLocker lock(&g_mutex);
    g_fixed.store(false, std::memory_order_release);
    g_time = QDateTime();
}

} // namespace qmk
