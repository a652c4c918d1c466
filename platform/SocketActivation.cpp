#include "platform/SocketActivation.h"

#include <QByteArray>
#include <QList>
#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qmk::activation {

namespace {

constexpr int kFirstFd = 3; // SD_LISTEN_FDS_START

struct Passed {
    int fd = -1;
    QString name;
};

std::mutex g_mutex;
bool g_read = false;
std::vector<Passed> g_passed; // under g_mutex; fd -1 once handed out

void readEnvironment()
{
    const QByteArray pid = qgetenv("LISTEN_PID");
    const QByteArray fds = qgetenv("LISTEN_FDS");
    const QList<QByteArray> names = qgetenv("LISTEN_FDNAMES").split(':');
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    bool ok = false;
    const long long listenPid = pid.toLongLong(&ok);
    if (!ok || listenPid != ::getpid()) {
        return;
    }
    const int count = fds.toInt(&ok);
    for (int i = 0; ok && i < count && i < 64; ++i) {
        const int fd = kFirstFd + i;
        // Not handed on to the programs this one starts.
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        g_passed.push_back({fd, i < names.size() ? QString::fromUtf8(names[i]) : QString()});
    }
}

bool listeningStream(int fd)
{
    int value = 0;
    socklen_t length = sizeof value;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &value, &length) != 0 || value != SOCK_STREAM) {
        return false;
    }
    length = sizeof value;
    return ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &value, &length) == 0 && value == 1;
}

} // namespace

std::optional<TcpSocket> takeListener(const QString& name)
{
    std::lock_guard guard(g_mutex);
    if (!g_read) {
        g_read = true;
        readEnvironment();
    }
    // systemd names an unnamed socket "unknown".
    const bool named = std::any_of(g_passed.begin(), g_passed.end(), [](const Passed& p) {
        return !p.name.isEmpty() && p.name != u"unknown";
    });
    for (Passed& p : g_passed) {
        if (p.fd < 0 || (named && p.name != name) || !listeningStream(p.fd)) {
            continue;
        }
        const int fd = std::exchange(p.fd, -1);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        return TcpSocket(fd);
    }
    return std::nullopt;
}

} // namespace qmk::activation
