/*
 * Works out how long sessions may wait and how many may run, from environment variables and the
 * process's open-file limit, afresh at each call.
 */
#include "retriever/Sessions.h"

#include <QtGlobal>
#include <algorithm>
#include <sys/resource.h>

namespace qmk::retriever {

int sessionTimeoutMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("QMK_SESSION_TIMEOUT_MS", &ok);
    return ok && ms > 0 ? ms : 60000;
}

AgentDeadlines agentDeadlines()
{
    constexpr int kIdleMs = 5000;
    constexpr int kFrameMs = 5000;
    constexpr int kStoreMs = 20000;
    const int session = sessionTimeoutMs();
    bool ok = false;
    const int store = qEnvironmentVariableIntValue("QMK_STORE_TIMEOUT_MS", &ok);
    // A shortened session wait caps idle and frame too: 3000 gives 3000 for all three, while the
    // store time stays 20000.
    return {std::min(kIdleMs, session), std::min(kFrameMs, session), session,
            ok && store > 0 ? store : kStoreMs};
}

SessionLimits sessionLimits()
{
    constexpr int kReserved = 32; // listeners, wake-up pipes, the program's own connection, stdio
    constexpr int kConsoles = 16;
    constexpr int kPerAgent = 4;
    constexpr int kMaxAgents = 256;
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
        // Read back, since raising the limit can fail.
        getrlimit(RLIMIT_NOFILE, &files);
    }
    const rlim_t open = files.rlim_cur == RLIM_INFINITY ? rlim_t(1) << 20 : files.rlim_cur;
    // A limit of 1024 leaves 992: 16 consoles, then 976 / 4 = 244 agents. If the limit cannot be
    // read it stays 0, the budget is -32 and both clamps give 1.
    const int budget = int(std::min<rlim_t>(open, 1 << 20)) - kReserved;
    const int consoles = std::clamp(budget / 4, 1, kConsoles);
    const int agents = std::clamp((budget - consoles) / kPerAgent, 1, kMaxAgents);
    return {agents, consoles};
}

} // namespace qmk::retriever
