#include "web/core/HttpResponses.h"

#include <QUrl>
#include <algorithm>
#include <cstring>

namespace qmk::web {

namespace {

// Every response: no script or style but the service's own files, no framing, no sniffing of
// the content type, no caching of pages that show a person's figures.
const std::pair<const char*, const char*> kSecurityHeaders[] = {
    {"Content-Security-Policy",
     "default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self';"
     " frame-ancestors 'none'; base-uri 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
};

// A streamed body between the calls of libmicrohttpd: the piece being sent and the source of
// the next; the source is dropped as soon as it has given its last piece.
struct StreamState {
    HttpBodySource source;
    QByteArray piece;
    qsizetype at = 0;

    static ssize_t read(void* cls, uint64_t, char* buffer, size_t max)
    {
        auto* s = static_cast<StreamState*>(cls);
        try {
            while (s->at >= s->piece.size()) {
                if (!s->source) {
                    return MHD_CONTENT_READER_END_OF_STREAM;
                }
                s->piece = s->source();
                s->at = 0;
                if (s->piece.isEmpty()) {
                    s->source = nullptr;
                }
            }
        } catch (...) {
            s->source = nullptr;
            return MHD_CONTENT_READER_END_WITH_ERROR;
        }
        const size_t n = std::min(max, size_t(s->piece.size() - s->at));
        std::memcpy(buffer, s->piece.constData() + s->at, n);
        s->at += qsizetype(n);
        return ssize_t(n);
    }

    static void free(void* cls) { delete static_cast<StreamState*>(cls); }
};

} // namespace

MHD_Result queue(MHD_Connection* connection, const HttpResponse& r, bool secure,
                 const QElapsedTimer* timer)
{
    MHD_Response* response = nullptr;
    if (r.stream) {
        auto* state = new StreamState{r.stream, {}, 0};
        response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 64 * 1024,
                                                     &StreamState::read, state, &StreamState::free);
        if (!response) {
            delete state;
        }
    } else {
        response = MHD_create_response_from_buffer(
            size_t(r.body.size()), const_cast<char*>(r.body.constData()), MHD_RESPMEM_MUST_COPY);
    }
    if (!response) {
        return MHD_NO;
    }
    for (const auto& [name, value] : kSecurityHeaders) {
        MHD_add_response_header(response, name, value);
    }
    if (secure) {
        MHD_add_response_header(response, "Strict-Transport-Security", "max-age=31536000");
    }
    MHD_add_response_header(response, "Content-Type", r.contentType.constData());
    if (timer && r.timed) {
        // The time the page took at the server, for the browser's tools and the benchmark.
        const QByteArray timing =
            "app;dur=" + QByteArray::number(double(timer->nsecsElapsed()) / 1e6, 'f', 2);
        MHD_add_response_header(response, "Server-Timing", timing.constData());
    }
    for (const auto& [name, value] : r.headers) {
        MHD_add_response_header(response, name.constData(), value.constData());
    }
    const MHD_Result result = MHD_queue_response(connection, unsigned(r.status), response);
    MHD_destroy_response(response);
    return result;
}

void DeferredResponse::resolve(HttpResponse response)
{
    std::function<void()> wake;
    {
        const std::lock_guard lock(m_mutex);
        if (m_resolved) {
            return;
        }
        m_resolved = true;
        m_response = std::make_unique<HttpResponse>(std::move(response));
        wake = std::move(m_wake);
    }
    if (wake) {
        wake();
    }
}

std::optional<HttpResponse> DeferredResponse::takeOrWait(std::function<void()> wake,
                                                         const std::function<void()>& suspend)
{
    const std::lock_guard lock(m_mutex);
    if (!m_resolved) {
        m_wake = std::move(wake);
        suspend();
        return std::nullopt;
    }
    return m_response ? std::optional<HttpResponse>(std::move(*m_response)) : std::nullopt;
}

std::optional<HttpResponse> DeferredResponse::take()
{
    const std::lock_guard lock(m_mutex);
    if (!m_response) {
        return std::nullopt;
    }
    std::optional<HttpResponse> out(std::move(*m_response));
    m_response.reset();
    return out;
}

HttpResponse HttpResponse::redirect(const QString& location)
{
    HttpResponse r;
    r.status = 303;
    r.addHeader("Location", location.toUtf8());
    return r;
}

HttpResponse HttpResponse::text(int status, const QString& message)
{
    HttpResponse r;
    r.status = status;
    r.contentType = "text/plain; charset=utf-8";
    r.body = message.toUtf8() + '\n';
    return r;
}

QMap<QString, QString> HttpServer::parseForm(const QByteArray& encoded)
{
    QMap<QString, QString> out;
    for (const QByteArray& pair : encoded.split('&')) {
        if (pair.isEmpty()) {
            continue;
        }
        const qsizetype eq = pair.indexOf('=');
        const auto decode = [](QByteArray part) {
            return QUrl::fromPercentEncoding(part.replace('+', ' '));
        };
        out.insert(decode(pair.left(eq < 0 ? pair.size() : eq)),
                   eq < 0 ? QString() : decode(pair.mid(eq + 1)));
    }
    return out;
}

} // namespace qmk::web
