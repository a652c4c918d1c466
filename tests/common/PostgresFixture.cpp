// The test run's PostgreSQL server, as a ctest fixture:
//   qmk_pg_server start STATEFILE   starts a server and records its socket folder in STATEFILE
//   qmk_pg_server stop STATEFILE    stops it and removes its folder and STATEFILE

#include "PostgresServer.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 || (args[1] != u"start" && args[1] != u"stop")) {
        std::fprintf(stderr, "usage: qmk_pg_server start|stop STATEFILE\n");
        return 2;
    }
    QFile state(args[2]);
    // A server left by an earlier run that did not stop it goes first.
    if (state.open(QIODevice::ReadOnly)) {
        const QString dir = QString::fromUtf8(state.readAll()).trimmed();
        state.close();
        if (dir.startsWith(QStringLiteral("/tmp/qmkpg-"))) {
            qmk::test::PostgresServer::stop(dir);
        }
        state.remove();
    }
    if (args[1] == u"stop") {
        return 0;
    }
    try {
        const auto server = qmk::test::PostgresServer::start();
        if (!state.open(QIODevice::WriteOnly) || state.write(server.socketDir.toUtf8()) < 0) {
            qmk::test::PostgresServer::stop(server.socketDir);
            std::fprintf(stderr, "qmk_pg_server: cannot write %s\n", qPrintable(args[2]));
            return 1;
        }
        std::printf("PostgreSQL for the tests at %s\n", qPrintable(server.socketDir));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qmk_pg_server: %s\n", e.what());
        return 1;
    }
    return 0;
}
