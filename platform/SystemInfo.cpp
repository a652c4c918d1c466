#include "platform/SystemInfo.h"

#include <climits>
#include <pwd.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace qmk::sys {

bool runsAsRoot()
{
    return geteuid() == 0;
}

QString userName()
{
    const uid_t uid = geteuid();
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name) {
        return QString::fromLocal8Bit(found->pw_name);
    }
    return QString::number(uid);
}

QString computerName()
{
    // Zero-filled and passed one byte short, so the name stays terminated even when cut.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return QString::fromLocal8Bit(name);
}

uint32_t tickCount()
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    // Wraps after 2^32 ms, about 49.7 days; CLOCK_BOOTTIME also counts time spent suspended.
    return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

} // namespace qmk::sys
