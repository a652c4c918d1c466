// qmkWeb: the read-only web view of the print figures. Listens on WebAddress:WebPort (HTTPS when
// WebCertificate and WebKey name a certificate and key) until SIGTERM or SIGINT.

#include "platform/MetricsEndpoint.h"
#include "platform/SocketActivation.h"
#include "platform/StopSignal.h"
#include "shared/Settings.h"
#include "shared/TdmRegistryCtl.h"
#include "shared/Version.h"
#include "shared/db/DatabaseTarget.h"
#include "shared/db/PrintDatabase.h"
#include "web/core/HttpServer.h"
#include "web/core/WebApp.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <optional>
#include <sys/socket.h>

using namespace qmk;
using namespace qmk::web;

namespace {

// Returns 1 so that main can report and leave in one statement; a usage error leaves with 2
// instead.
int fail(const QString& message)
{
    std::fprintf(stderr, "qmkWeb: %s\n", qUtf8Printable(message));
    return 1;
}

// Where the view listens, and its certificate and key for HTTPS: the socket systemd passed
// (qmkWeb.socket), else the settings' address and port. A message when they cannot be used.
std::optional<QString> readEndpoint(const TdmRegistryCtl& registry, HttpEndpoint& endpoint)
{
    if (auto passed = activation::takeListener(QStringLiteral("web"))) {
        // Its address and port, for the start line.
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        if (::getsockname(passed->fd(), reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
            endpoint.address = QHostAddress(reinterpret_cast<const sockaddr*>(&bound));
        }
        endpoint.port = passed->localPort();
        endpoint.listenFd = passed->release();
    } else {
        endpoint.address = QHostAddress(registry.read(settings::WebAddress));
        const qint32 port = registry.read(settings::WebPort);
        if (endpoint.address.isNull() || port < 1 || port > 65535) {
            return QStringLiteral("WebAddress or WebPort is not an address and port");
        }
        endpoint.port = quint16(port);
    }
    const QString certificate = registry.read(settings::WebCertificate);
    const QString key = registry.read(settings::WebKey);
    if (certificate.isEmpty() != key.isEmpty()) {
        return QStringLiteral("set both WebCertificate and WebKey for HTTPS, or neither");
    }
    for (const auto& [path, target] :
         {std::pair{certificate, &endpoint.certificatePem}, std::pair{key, &endpoint.keyPem}}) {
        if (path.isEmpty()) {
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        }
        *target = file.readAll();
    }
    return std::nullopt;
}

void printStartLine(const HttpEndpoint& endpoint, const QString& databasePath)
{
    const bool tls = !endpoint.certificatePem.isEmpty();
    std::fprintf(
        stderr, "qmkWeb %s: listening on %s://%s, database %s\n", qUtf8Printable(versionText()),
        tls ? "https" : "http",
        qUtf8Printable(
            endpoint.address.protocol() == QAbstractSocket::IPv6Protocol
                ? QStringLiteral("[%1]:%2").arg(endpoint.address.toString()).arg(endpoint.port)
                : QStringLiteral("%1:%2").arg(endpoint.address.toString()).arg(endpoint.port)),
        qUtf8Printable(DatabaseTarget::parse(databasePath).display()));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1) {
        std::fputs("usage: qmkWeb\nServes the print figures to browsers on WebAddress:WebPort of"
                   " the machine settings.\n",
                   stderr);
        return 2;
    }
    if (!StopSignal::install()) {
        return fail(QStringLiteral("cannot install the signal handlers"));
    }
    const TdmRegistryCtl registry;
    HttpEndpoint endpoint;
    if (const auto error = readEndpoint(registry, endpoint)) {
        return fail(*error);
    }
    WebConfig config = WebConfig::fromSettings();
    QStringList unreadable;
    TrustedProxies proxies = TrustedProxies::parse(config.trustedProxies, &unreadable);
    if (!unreadable.isEmpty()) {
        return fail(QStringLiteral("WebTrustedProxies holds what is no address or prefix: %1")
                        .arg(unreadable.join(QStringLiteral(", "))));
    }
    // A database that cannot be read is named now, where whoever starts the service sees it; the
    // service still starts and answers each page with the error until the database can be read.
    try {
        const PrintDatabase probe(QStringLiteral("qmkWeb-start"), config.databasePath,
                                  PrintDatabase::Access::ReadOnly);
    } catch (const DatabaseError& e) {
        std::fprintf(stderr, "qmkWeb: %s\n", e.what());
    }
    const QString databasePath = config.databasePath;
    WebApp web(std::move(config));
    HttpServer server([&web](const HttpRequest& r) { return web.handle(r); }, HttpLimits{},
                      std::move(proxies));
    server.setAnswered([&web](int status) { web.answered(status); });
    // The figures are for the machine's monitoring alone: never on the port browsers use.
    const QString metricsListen = registry.read(settings::WebMetricsListen).trimmed();
    if (!metricsListen.startsWith(u'/') &&
        metricsListen.endsWith(QStringLiteral(":%1").arg(endpoint.port))) {
        return fail(QStringLiteral("WebMetricsListen names the web port %1").arg(endpoint.port));
    }
    MetricsEndpoint metrics(settings::WebMetricsListen.key(), {[&web] { return web.metricsText(); },
                                                               [&web] { return web.unhealthy(); }});
    if (const auto error = server.start(endpoint)) {
        return fail(*error);
    }
    try {
        metrics.open(metricsListen);
    } catch (const std::exception& e) {
        server.stop();
        return fail(QString::fromUtf8(e.what()));
    }
    printStartLine(endpoint, databasePath);
    StopSignal::wait();
    metrics.close();
    server.stop();
    return 0;
}
