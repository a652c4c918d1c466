#include "web/core/HttpServer.h"

#include "web/core/HttpResponses.h"

#include <QElapsedTimer>
#include <QHash>
#include <QUrl>
#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <microhttpd.h>
#include <netinet/in.h>

namespace qmk::web {

namespace {

// What one request gathers while its body arrives, and the response it waits for.
struct RequestState {
    QByteArray body;
    bool answered = false;
    std::shared_ptr<DeferredResponse> deferred;
};

// The connections waiting for a deferred response; shared with the wake-ups, which may come
// from other threads after the server has stopped.
struct Suspended {
    std::mutex mutex;
    bool stopping = false;
    QHash<MHD_Connection*, std::shared_ptr<DeferredResponse>> waiting;

    void suspend(MHD_Connection* connection, const std::shared_ptr<DeferredResponse>& d)
    {
        const std::lock_guard lock(mutex);
        if (!stopping) {
            waiting.insert(connection, d);
            MHD_suspend_connection(connection);
        }
    }

    void resume(MHD_Connection* connection)
    {
        const std::lock_guard lock(mutex);
        if (waiting.remove(connection) > 0) {
            MHD_resume_connection(connection);
        }
    }

    // No more waiting: the responses still to come.
    QList<std::shared_ptr<DeferredResponse>> stop()
    {
        const std::lock_guard lock(mutex);
        stopping = true;
        return waiting.values();
    }
};

// The headers of a kind, joined by commas in the order they came (X-Forwarded-For).
struct JoinedValues {
    const char* name;
    QString joined;

    static MHD_Result add(void* cls, MHD_ValueKind, const char* key, const char* value)
    {
        auto* j = static_cast<JoinedValues*>(cls);
        if (value && qstricmp(key, j->name) == 0) {
            j->joined += (j->joined.isEmpty() ? QString() : QStringLiteral(",")) +
                         QString::fromLatin1(value);
        }
        return MHD_YES;
    }
};

QHostAddress addressOf(const sockaddr* addr)
{
    return addr ? QHostAddress(addr) : QHostAddress();
}

// Runs once per query argument or cookie. A repeated name keeps its last value, so ?a=1&a=2 gives
// 2, and a name without a value is still entered, with a null string. MHD_YES asks for the next
// pair.
MHD_Result collect(void* cls, MHD_ValueKind, const char* key, const char* value)
{
    auto* map = static_cast<QMap<QString, QString>*>(cls);
    map->insert(QString::fromUtf8(key), value ? QString::fromUtf8(value) : QString());
    return MHD_YES;
}

} // namespace

struct HttpServer::Impl {
    HttpHandler handler;
    HttpLimits limits;
    TrustedProxies proxies;
    std::unique_ptr<ConnectionGuard> guard;
    MHD_Daemon* daemon = nullptr;
    bool secure = false;
    QByteArray certificate; // kept while the daemon runs: libmicrohttpd reads them in place
    QByteArray key;
    std::shared_ptr<Suspended> suspended = std::make_shared<Suspended>();
    std::function<void(int)> answered;

    // Queues the response, its status told to answered first.
    MHD_Result send(MHD_Connection* connection, const HttpResponse& r,
                    const QElapsedTimer* timer = nullptr) const
    {
        if (answered) {
            answered(r.status);
        }
        return queue(connection, r, secure, timer);
    }

    static MHD_Result access(void* cls, MHD_Connection* connection, const char* url,
                             const char* method, const char*, const char* upload,
                             size_t* uploadSize, void** state)
    {
        auto* impl = static_cast<Impl*>(cls);
        auto* request = static_cast<RequestState*>(*state);
        if (!request) {
            *state = request = new RequestState;
            return impl->begin(connection, request);
        }
        if (*uploadSize != 0) {
            return impl->receive(connection, request, upload, uploadSize);
        }
        if (request->deferred) {
            // Woken: the response has been given.
            const std::optional<HttpResponse> response = request->deferred->take();
            return impl->send(connection, response.value_or(unavailable()));
        }
        if (request->answered) {
            return MHD_YES;
        }
        request->answered = true;
        return impl->answer(connection, request, method, url);
    }

    static HttpResponse unavailable()
    {
        return HttpResponse::text(503, QStringLiteral("しばらくしてからやり直してください。"));
    }

    static HttpResponse tooLarge()
    {
        return HttpResponse::text(413, QStringLiteral("要求が大きすぎます。"));
    }

    MHD_Result begin(MHD_Connection* connection, RequestState* request) const
    {
        const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                         MHD_HTTP_HEADER_CONTENT_LENGTH);
        if (length && std::strtoull(length, nullptr, 10) > quint64(limits.bodyBytes)) {
            request->answered = true;
            return send(connection, tooLarge());
        }
        return MHD_YES;
    }

    MHD_Result receive(MHD_Connection* connection, RequestState* request, const char* upload,
                       size_t* uploadSize) const
    {
        const size_t n = *uploadSize;
        *uploadSize = 0;
        if (request->answered) {
            return MHD_YES;
        }
        if (request->body.size() + qint64(n) > limits.bodyBytes) {
            request->answered = true;
            return send(connection, tooLarge());
        }
        request->body.append(upload, qsizetype(n));
        return MHD_YES;
    }

    HttpRequest requestOf(MHD_Connection* connection, const RequestState* state, const char* method,
                          const char* url) const
    {
        HttpRequest r;
        r.method = QString::fromLatin1(method);
        r.path = QString::fromUtf8(url);
        r.secure = secure;
        MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, collect, &r.query);
        MHD_get_connection_values(connection, MHD_COOKIE_KIND, collect, &r.cookies);
        if (const MHD_ConnectionInfo* info =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS)) {
            r.peer = addressOf(info->client_addr);
        }
        if (!proxies.isEmpty()) {
            JoinedValues forwarded{"X-Forwarded-For", {}};
            MHD_get_connection_values(connection, MHD_HEADER_KIND, JoinedValues::add, &forwarded);
            r.peer = proxies.client(r.peer, forwarded.joined);
        }
        if (!state->body.isEmpty()) {
            r.form = parseForm(state->body);
        }
        return r;
    }

    MHD_Result answer(MHD_Connection* connection, RequestState* request, const char* method,
                      const char* url)
    {
        if (const MHD_ConnectionInfo* info =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT)) {
            guard->arrived(info->socket_context);
        }
        QElapsedTimer timer;
        timer.start();
        HttpResponse response;
        try {
            response = handler(requestOf(connection, request, method, url));
        } catch (...) {
            response = HttpResponse::text(500, QStringLiteral("内部エラーが発生しました。"));
        }
        if (!response.deferred) {
            return send(connection, response, &timer);
        }
        request->deferred = response.deferred;
        const std::optional<HttpResponse> ready = request->deferred->takeOrWait(
            [s = suspended, connection] { s->resume(connection); },
            [&] { suspended->suspend(connection, request->deferred); });
        return ready ? send(connection, *ready) : MHD_YES;
    }

    // Every waiting connection gets its answer now (the service is stopping).
    void resumeAll()
    {
        for (const auto& d : suspended->stop()) {
            d->resolve(unavailable());
        }
    }

    static void completed(void* cls, MHD_Connection* connection, void** state,
                          MHD_RequestTerminationCode)
    {
        delete static_cast<RequestState*>(*state);
        *state = nullptr;
        if (const MHD_ConnectionInfo* info =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT)) {
            static_cast<Impl*>(cls)->guard->answered(info->socket_context);
        }
    }

    static MHD_Result admit(void* cls, const sockaddr* addr, socklen_t)
    {
        return static_cast<Impl*>(cls)->guard->admit(addressOf(addr)) ? MHD_YES : MHD_NO;
    }

    static void notify(void* cls, MHD_Connection* connection, void** context,
                       MHD_ConnectionNotificationCode code)
    {
        ConnectionGuard& guard = *static_cast<Impl*>(cls)->guard;
        if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
            guard.closed(*context);
            *context = nullptr;
            return;
        }
        const MHD_ConnectionInfo* fd =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        const MHD_ConnectionInfo* peer =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        *context =
            fd && peer ? guard.opened(fd->connect_fd, addressOf(peer->client_addr)) : nullptr;
    }
};

HttpServer::HttpServer(HttpHandler handler, HttpLimits limits, TrustedProxies proxies)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->handler = std::move(handler);
    m_impl->limits = limits;
    m_impl->proxies = std::move(proxies);
}

HttpServer::~HttpServer()
{
    // The threads must have ended before m_impl is freed, since they work on it.
    stop();
}

std::optional<QString> HttpServer::start(const HttpEndpoint& endpoint)
{
    stop();
    sockaddr_storage address{};
    unsigned int flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME;
    bool ok = false;
    if (endpoint.address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&address);
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(endpoint.port);
        const Q_IPV6ADDR bytes = endpoint.address.toIPv6Address();
        std::memcpy(&a6->sin6_addr, &bytes, sizeof bytes);
        flags |= MHD_USE_IPv6;
        ok = true;
    } else {
        const quint32 v4 = endpoint.address.toIPv4Address(&ok);
        auto* a4 = reinterpret_cast<sockaddr_in*>(&address);
        a4->sin_family = AF_INET;
        a4->sin_port = htons(endpoint.port);
        a4->sin_addr.s_addr = htonl(v4);
    }
    if (!ok && endpoint.listenFd < 0) {
        return QStringLiteral("not an address to listen on: %1").arg(endpoint.address.toString());
    }
    // The listener: the socket handed over, or one made on the address.
    MHD_OptionItem listener[] = {
        endpoint.listenFd >= 0
            ? MHD_OptionItem{MHD_OPTION_LISTEN_SOCKET, endpoint.listenFd, nullptr}
            : MHD_OptionItem{MHD_OPTION_SOCK_ADDR, 0, &address},
        {MHD_OPTION_END, 0, nullptr}};
    if (endpoint.listenFd >= 0) {
        flags &= ~unsigned(MHD_USE_IPv6);
    }
    m_impl->secure = !endpoint.certificatePem.isEmpty() && !endpoint.keyPem.isEmpty();
    m_impl->certificate = endpoint.certificatePem + '\0';
    m_impl->key = endpoint.keyPem + '\0';
    if (m_impl->secure) {
        flags |= MHD_USE_TLS;
    }
    const HttpLimits& l = m_impl->limits;
    m_impl->guard = std::make_unique<ConnectionGuard>(l.connections, m_impl->proxies);
    m_impl->suspended = std::make_shared<Suspended>();
    Impl* impl = m_impl.get();
    // The TLS options come last: for plain HTTP the list ends where they would begin. The guard
    // admits connections; libmicrohttpd's own limit only backs it up.
    const MHD_OPTION tlsKey = m_impl->secure ? MHD_OPTION_HTTPS_MEM_KEY : MHD_OPTION_END;
    m_impl->daemon = MHD_start_daemon(
        flags, endpoint.port, &Impl::admit, impl, &Impl::access, impl, MHD_OPTION_ARRAY, listener,
        MHD_OPTION_THREAD_POOL_SIZE, unsigned(l.threads), MHD_OPTION_CONNECTION_TIMEOUT,
        unsigned(l.connectionTimeoutSeconds), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        size_t(l.headerBytes), MHD_OPTION_CONNECTION_LIMIT,
        unsigned(l.connections.connections + 2 * l.threads), MHD_OPTION_STRICT_FOR_CLIENT, 1,
        MHD_OPTION_NOTIFY_COMPLETED, &Impl::completed, impl, MHD_OPTION_NOTIFY_CONNECTION,
        &Impl::notify, impl, tlsKey, m_impl->key.constData(), MHD_OPTION_HTTPS_MEM_CERT,
        m_impl->certificate.constData(), MHD_OPTION_END);
    if (!m_impl->daemon) {
        m_impl->guard.reset();
        return QStringLiteral("cannot listen on %1 port %2%3")
            .arg(endpoint.address.toString())
            .arg(endpoint.port)
            .arg(m_impl->secure ? QStringLiteral(" (or the certificate or key is refused)")
                                : QString());
    }
    return std::nullopt;
}

void HttpServer::stop()
{
    if (m_impl && m_impl->daemon) {
        m_impl->resumeAll();
        MHD_stop_daemon(m_impl->daemon);
        m_impl->daemon = nullptr;
        m_impl->guard.reset();
    }
}

void HttpServer::setAnswered(std::function<void(int status)> answered)
{
    m_impl->answered = std::move(answered);
}

quint16 HttpServer::port() const
{
    if (!m_impl->daemon) {
        return 0;
    }
    // Asks the daemon instead of remembering the endpoint, because with port 0 the system picks a
    // free one. Without a daemon the result is 0.
    const MHD_DaemonInfo* info = MHD_get_daemon_info(m_impl->daemon, MHD_DAEMON_INFO_BIND_PORT);
    return info ? info->port : 0;
}

} // namespace qmk::web
