#pragma once
// Reads a service's health check and metrics the way a monitoring system does: curl on the
// endpoint's Unix socket, and the samples of the Prometheus text it answers with.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace qmk::test {

struct HttpReply {
    int status = 0; // 0: no answer
    QByteArray body;
};

// GET path (with curl's further options more) on the Unix socket.
HttpReply curlUnix(const QString& socket, const QString& path, const QStringList& more = {});

// A sample's value in the text format (name with its labels, if any); -1 when it is not there.
double metricSample(const QByteArray& text, const QString& name);

} // namespace qmk::test
