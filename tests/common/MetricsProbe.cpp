#include "MetricsProbe.h"

#include <QProcess>
#include <QRegularExpression>

namespace qmk::test {

HttpReply curlUnix(const QString& socket, const QString& path, const QStringList& more)
{
    QProcess p;
    p.start("curl", QStringList{"-s", "--max-time", "10", "--unix-socket", socket, "-o", "-", "-w",
                                "\n%{http_code}", "http://localhost" + path} +
                        more);
    if (!p.waitForFinished(20000)) {
        return {};
    }
    const QByteArray out = p.readAllStandardOutput();
    const qsizetype cut = out.lastIndexOf('\n');
    return {out.mid(cut + 1).toInt(), out.left(cut)};
}

double metricSample(const QByteArray& text, const QString& name)
{
    const QRegularExpression line(
        QStringLiteral("^%1 (\\S+)$").arg(QRegularExpression::escape(name)),
        QRegularExpression::MultilineOption);
    const auto m = line.match(QString::fromUtf8(text));
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

} // namespace qmk::test
