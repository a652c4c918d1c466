// qmkWebAuth: the web view's sign-in helper. Started by systemd for each connection of its socket
// (qmkWebAuth.socket, Accept=yes: the connection is descriptor 3), it answers the web view's
// questions about accounts (web/signin/SignInProtocol.h) one after another, with PAM under
// WebPamService and the group WebAdminGroup of the machine settings (read for each question),
// until the web view closes the connection. It is the only process of the web view that may read
// the password store.

#include "shared/Settings.h"
#include "shared/TdmRegistryCtl.h"
#include "web/auth/PamAuthenticator.h"
#include "web/signin/SignInProtocol.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace qmk;
using namespace qmk::web;

namespace {

// The connection systemd hands over (sd_listen_fds): descriptor 3, when it is meant for us.
int passedConnection()
{
    const QByteArray pid = qgetenv("LISTEN_PID");
    const QByteArray fds = qgetenv("LISTEN_FDS");
    return pid.toLongLong() == getpid() && fds == "1" ? 3 : -1;
}

} // namespace

int main(int argc, char**)
{
    const int fd = passedConnection();
    if (argc > 1 || fd < 0) {
        std::fputs("usage: qmkWebAuth (started by systemd for a connection of qmkWebAuth.socket)\n"
                   "Checks the web view's sign-ins with PAM.\n",
                   stderr);
        return 2;
    }
    const TcpSocket connection(fd);
    const QString configDir =
        QProcessEnvironment::systemEnvironment().value(QStringLiteral("QMK_PAM_CONFDIR"));
    for (;;) {
        std::optional<SignInRequest> request = readRequest(connection, -1);
        if (!request) {
            break;
        }
        // The settings as they are now: a new administrators' group counts from the next check.
        const TdmRegistryCtl registry;
        const PamAuthenticator pam(registry.read(settings::WebPamService), configDir,
                                   registry.read(settings::WebAdminGroup));
        const SignInAnswer answer = request->kind == SignInKind::Authenticate
                                        ? pam.authenticate(request->account, request->password)
                                        : pam.check(request->account);
        request->password.fill('\0');
        if (!sendAnswer(connection, answer)) {
            break;
        }
    }
    return 0;
}
