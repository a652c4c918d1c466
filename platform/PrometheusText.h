#pragma once
// The Prometheus text format (version 0.0.4) the services' metrics endpoints answer with: a
// metric's HELP and TYPE lines, then its samples, one a line.

#include <QByteArray>
#include <QtGlobal>

namespace qmk::prometheus {

// The HELP and TYPE lines of metric name (type: "counter", "gauge", "histogram").
void describe(QByteArray& out, const char* name, const char* type, const char* help);
// One sample line; series is the metric's name with its labels, if any
// (qmk_records_refused_total{reason="sender"}).
void sample(QByteArray& out, const QByteArray& series, qint64 value);
void sample(QByteArray& out, const QByteArray& series, double value);
// A metric of one sample without labels: describe, then sample.
void single(QByteArray& out, const char* name, const char* type, const char* help, qint64 value);
void single(QByteArray& out, const char* name, const char* type, const char* help, double value);
// A figure as the format writes it (at most 12 significant digits).
QByteArray number(double value);

} // namespace qmk::prometheus
