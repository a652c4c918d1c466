#include "platform/PrometheusText.h"

namespace qmk::prometheus {

void describe(QByteArray& out, const char* name, const char* type, const char* help)
{
    out += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}

QByteArray number(double value)
{
    return QByteArray::number(value, 'g', 12);
}

void sample(QByteArray& out, const QByteArray& series, qint64 value)
{
    out += series + ' ' + QByteArray::number(value) + '\n';
}

void sample(QByteArray& out, const QByteArray& series, double value)
{
    out += series + ' ' + number(value) + '\n';
}

void single(QByteArray& out, const char* name, const char* type, const char* help, qint64 value)
{
    describe(out, name, type, help);
    sample(out, name, value);
}

void single(QByteArray& out, const char* name, const char* type, const char* help, double value)
{
    describe(out, name, type, help);
    sample(out, name, value);
}

} // namespace qmk::prometheus
