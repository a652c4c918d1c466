/*
 * Turns SIGTERM and SIGINT into bytes on a pipe, read by wait or by an event loop on readFd.
 * install comes first, since it makes the pipe they share with the handler.
 */
#include "platform/StopSignal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace qmk {

namespace {

int g_pipe[2] = {-1, -1};

void onSignal(int signo)
{
    // write may change errno, which the interrupted code may be about to test, so it is put back
    // afterwards.
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(signo);
    (void)!write(g_pipe[1], &b, 1);
    errno = saved;
}

} // namespace

bool StopSignal::install()
{
    if (g_pipe[0] < 0 && pipe2(g_pipe, O_CLOEXEC) != 0) {
        return false;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    signal(SIGPIPE, SIG_IGN);
    return sigaction(SIGTERM, &sa, nullptr) == 0 && sigaction(SIGINT, &sa, nullptr) == 0;
}

int StopSignal::wait()
{
    unsigned char b = 0;
    for (;;) {
        const ssize_t n = read(g_pipe[0], &b, 1);
        if (n == 1) {
            return b;
        }
        if (n < 0 && errno != EINTR) {
            return 0;
        }
    }
}

int StopSignal::readFd()
{
    return g_pipe[0];
}

} // namespace qmk
