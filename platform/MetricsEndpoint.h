#pragma once
// A service's health check and metrics, on a listener of their own (a setting: a loopback address
// and port, or a Unix socket path; off when empty): "GET /health" answers 200 "ok" while the
// service does its work and 503 with the reason while it does not, "GET /metrics" the figures in
// the Prometheus text format (platform/PrometheusText.h). A plain HTTP/1.0 exchange, one request a
// connection, nothing read beyond the request's head.

#include "platform/TServerSocket.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace qmk {

class MetricsEndpoint {
public:
    // What the endpoint answers with: the metrics text, and whether the server is healthy (with
    // the reason when not).
    struct Source {
        std::function<QByteArray()> metrics;
        std::function<QString()> unhealthy; // empty: healthy
    };
    // settingName: the setting the listener comes from, as its errors name it.
    MetricsEndpoint(QString settingName, Source source);
    ~MetricsEndpoint() { close(); }
    MetricsEndpoint(const MetricsEndpoint&) = delete;
    MetricsEndpoint& operator=(const MetricsEndpoint&) = delete;

    // Opens the listener of setting (the setting's value); nothing when it is empty. Throws
    // std::runtime_error when it is malformed, names an address that is not the machine's own
    // loopback, or cannot be opened.
    void open(const QString& setting);
    void close();
    quint16 port() const { return m_socket.Port(); }

    // The answer to a request's head (its first line counts): the status line, headers and body.
    QByteArray answer(const QByteArray& request) const;

private:
    QString m_settingName;
    Source m_source;
    TServerSocket m_socket;
    QString m_socketPath; // a Unix socket, removed at the close
};

} // namespace qmk
