#pragma once
// The service's HTTP layer on libmicrohttpd: a pool of event-driven threads (epoll), so a slow
// client holds a socket, never a thread; requests over the header or body limits are answered
// without being read further. Every response carries the security headers of the service.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace qmk::web {

struct HttpRequest {
    QString method;
    QString path; // percent-decoded
    QMap<QString, QString> query;
    QMap<QString, QString> form; // an application/x-www-form-urlencoded body
    QMap<QString, QString> cookies;
    QHostAddress peer;
    bool secure = false;
};

// A body made while it is sent: each call gives the next piece, an empty one at the end. It is
// called on the connection's thread whenever the client can take more, and destroyed there when
// the response ends (or the client goes); a throw cuts the response off.
using HttpBodySource = std::function<QByteArray()>;

struct HttpResponse {
    int status = 200;
    QByteArray contentType = "text/html; charset=utf-8";
    QByteArray body;
    HttpBodySource stream; // when set, the body (chunked) instead of body
    QList<std::pair<QByteArray, QByteArray>> headers;

    void addHeader(const QByteArray& name, const QByteArray& value)
    {
        headers.append({name, value});
    }

    static HttpResponse redirect(const QString& location);
    static HttpResponse text(int status, const QString& message);
};

struct HttpLimits {
    int threads = 4;
    int connectionTimeoutSeconds = 30;
    int headerBytes = 16 * 1024; // the request line and headers together
    int bodyBytes = 16 * 1024;
    int connections = 1000;
    int connectionsPerAddress = 64;
};

struct HttpEndpoint {
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 0;
    QByteArray certificatePem; // both given: HTTPS
    QByteArray keyPem;
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

class HttpServer {
public:
    HttpServer(HttpHandler handler, HttpLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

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
