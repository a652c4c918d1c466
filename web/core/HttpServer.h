#pragma once
// The service's HTTP layer on libmicrohttpd: a pool of event-driven threads (epoll), so a slow
// client holds a socket, never a thread; requests over the header or body limits are answered
// without being read further, and the connections are kept from being used up
// (ConnectionGuard). A response may be given later from another thread (DeferredResponse): its
// connection waits without holding a thread. Every response carries the security headers of the
// service.

#include "web/core/ClientAddress.h"
#include "web/core/ConnectionGuard.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace qmk::web {

struct HttpRequest {
    QString method;
    QString path; // percent-decoded
    QMap<QString, QString> query;
    QMap<QString, QString> form; // an application/x-www-form-urlencoded body
    QMap<QString, QString> cookies;
    QHostAddress peer; // the client: the connection's address, or the one trusted proxies name
    bool secure = false;
};

struct HttpResponse;

// A body made while it is sent: each call gives the next piece, an empty one at the end. It is
// called on the connection's thread whenever the client can take more, and destroyed there when
// the response ends (or the client goes); a throw cuts the response off.
using HttpBodySource = std::function<QByteArray()>;

class DeferredResponse;

struct HttpResponse {
    int status = 200;
    QByteArray contentType = "text/html; charset=utf-8";
    QByteArray body;
    HttpBodySource stream; // when set, the body (chunked) instead of body
    QList<std::pair<QByteArray, QByteArray>> headers;
    // When set, the response is the one given to it later; the rest of this one is not used.
    std::shared_ptr<DeferredResponse> deferred;
    // Whether Server-Timing tells the time the page took (not on sign-in, where the time would
    // tell a known account from an unknown one).
    bool timed = true;

    void addHeader(const QByteArray& name, const QByteArray& value)
    {
        headers.append({name, value});
    }

    static HttpResponse redirect(const QString& location);
    static HttpResponse text(int status, const QString& message);
};

// A response made on another thread: resolve() gives it, once; the connection waits for it.
class DeferredResponse {
public:
    void resolve(HttpResponse response);

    // For the HTTP layer: the response when it has been given; else wake is kept to be called
    // when it is, suspend() is called while no resolve() can come between, and none is
    // returned.
    std::optional<HttpResponse> takeOrWait(std::function<void()> wake,
                                           const std::function<void()>& suspend);
    std::optional<HttpResponse> take();

private:
    std::mutex m_mutex;
    std::unique_ptr<HttpResponse> m_response;
    std::function<void()> m_wake;
    bool m_resolved = false;
};

struct HttpLimits {
    int threads = 4;
    // A connection that takes no data of a response for this long is dropped.
    int connectionTimeoutSeconds = 15;
    int headerBytes = 16 * 1024; // the request line and headers together
    int bodyBytes = 16 * 1024;
    ConnectionLimits connections;
};

struct HttpEndpoint {
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 0;
    QByteArray certificatePem; // both given: HTTPS
    QByteArray keyPem;
    // A listening socket handed over (socket activation) in place of address and port: the
    // server takes it over and closes it at its stop. -1: none.
    int listenFd = -1;
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

class HttpServer {
public:
    // proxies: the proxies whose X-Forwarded-For names the client (TrustedProxies::client).
    HttpServer(HttpHandler handler, HttpLimits limits = {}, TrustedProxies proxies = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Told the status of every response as it is queued (for the metrics); set before start.
    void setAnswered(std::function<void(int status)> answered);
    // Starts listening; a message when the address cannot be bound or the certificate is refused.
    std::optional<QString> start(const HttpEndpoint& endpoint);
    void stop();
    quint16 port() const;
    bool secure() const { return m_secure; }

    // Splits "a=1&b=x+y" into decoded pairs ('+' is a blank).
    static QMap<QString, QString> parseForm(const QByteArray& encoded);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
    bool m_secure = false;
};

} // namespace qmk::web
