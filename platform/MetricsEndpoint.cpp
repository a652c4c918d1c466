#include "platform/MetricsEndpoint.h"

#include "platform/LocalSocket.h"

#include <QFile>
#include <algorithm>
#include <arpa/inet.h>
#include <stdexcept>

namespace qmk {

namespace {

constexpr int kWaitMs = 5000;
constexpr qsizetype kMaxHead = 4096;

// Whether host is an IPv4 address of 127.0.0.0/8 or the IPv6 loopback ::1.
bool loopback(const QString& host)
{
    const QByteArray text = host.toLatin1();
    unsigned char v4[4];
    unsigned char v6[16];
    if (inet_pton(AF_INET, text.constData(), v4) == 1) {
        return v4[0] == 127;
    }
    static const unsigned char kV6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return inet_pton(AF_INET6, text.constData(), v6) == 1 && std::equal(v6, v6 + 16, kV6Loopback);
}

QByteArray response(const char* status, const QByteArray& type, const QByteArray& body)
{
    return QByteArray("HTTP/1.0 ") + status + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// One request: its head read (within kWaitMs and kMaxHead bytes), the answer sent.
class MetricsSession : public TServerClientThread {
public:
    MetricsSession(TcpSocket& socket, const std::atomic<bool>& terminated,
                   const MetricsEndpoint& endpoint)
        : TServerClientThread(socket, terminated), m_endpoint(endpoint)
    {}
    void ClientExecute() override
    {
        QByteArray head;
        char buffer[1024];
        while (!Terminated && !head.contains("\r\n\r\n") && !head.contains("\n\n") &&
               head.size() < kMaxHead) {
            if (ClientSocket.waitReadable(kWaitMs) != TcpSocket::Wait::Ready) {
                return;
            }
            const qsizetype n = ClientSocket.receive(buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            head.append(buffer, n);
        }
        ClientSocket.setSendTimeout(kWaitMs);
        ClientSocket.sendAll(m_endpoint.answer(head));
        ClientSocket.shutdown();
    }

private:
    const MetricsEndpoint& m_endpoint;
};

} // namespace

MetricsEndpoint::MetricsEndpoint(QString settingName, Source source)
    : m_settingName(std::move(settingName)), m_source(std::move(source)),
      m_socket(
          [this](TcpSocket& s, const std::atomic<bool>& t) {
              return std::make_unique<MetricsSession>(s, t, *this);
          },
          4)
{}

void MetricsEndpoint::open(const QString& setting)
{
    const QString where = setting.trimmed();
    if (where.isEmpty()) {
        return;
    }
    QString error;
    if (where.startsWith(u'/')) {
        auto listener = localsocket::listen(where, &error);
        if (!listener) {
            throw std::runtime_error(QStringLiteral("%1: cannot make the socket %2")
                                         .arg(m_settingName, error)
                                         .toStdString());
        }
        m_socketPath = where;
        m_socket.Open(std::move(*listener));
        return;
    }
    const qsizetype colon = where.lastIndexOf(u':');
    QString host = where.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']')) {
        host = host.mid(1, host.size() - 2);
    }
    bool ok = false;
    const uint port = colon < 0 ? 0 : where.mid(colon + 1).toUInt(&ok);
    if (!ok || port == 0 || port > 65535 || host.isEmpty()) {
        throw std::runtime_error(QStringLiteral("%1 is \"%2\": give a loopback address and port"
                                                " (127.0.0.1:9464, [::1]:9464) or a Unix socket's"
                                                " path")
                                     .arg(m_settingName, where)
                                     .toStdString());
    }
    if (!loopback(host)) {
        // The figures tell who prints how much and when: not for the network.
        throw std::runtime_error(QStringLiteral("%1 names %2, which is not a loopback address")
                                     .arg(m_settingName, host)
                                     .toStdString());
    }
    m_socket.Open(host, quint16(port));
}

void MetricsEndpoint::close()
{
    m_socket.Close();
    if (!m_socketPath.isEmpty()) {
        QFile::remove(m_socketPath);
        m_socketPath.clear();
    }
}

QByteArray MetricsEndpoint::answer(const QByteArray& request) const
{
    const QList<QByteArray> words = request.left(request.indexOf('\n')).trimmed().split(' ');
    if (words.size() < 2 || (words[0] != "GET" && words[0] != "HEAD")) {
        return response("405 Method Not Allowed", "text/plain", "GET only\n");
    }
    const qsizetype query = words[1].indexOf('?');
    const QByteArray path = query < 0 ? words[1] : words[1].left(query);
    QByteArray reply;
    if (path == "/metrics") {
        reply = response("200 OK", "text/plain; version=0.0.4; charset=utf-8", m_source.metrics());
    } else if (path == "/health") {
        const QString why = m_source.unhealthy();
        reply = why.isEmpty()
                    ? response("200 OK", "text/plain", "ok\n")
                    : response("503 Service Unavailable", "text/plain", why.toUtf8() + '\n');
    } else {
        reply = response("404 Not Found", "text/plain", "/health or /metrics\n");
    }
    if (words[0] == "HEAD") {
        reply.truncate(reply.indexOf("\r\n\r\n") + 4);
    }
    return reply;
}

} // namespace qmk
