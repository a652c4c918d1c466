/*
 * Turns a dotted build version into a four-part text, or a placeholder if it does not parse.
 */
#include "shared/Version.h"

#include "QmkVersion.h"

#include <QStringList>

namespace qmk {

QString versionText()
{
    return versionText(QStringLiteral(QMK_VERSION_STRING));
}

QString versionText(const QString& buildVersion)
{
    const QStringList parts = buildVersion.split(QLatin1Char('.'));
    // The loop below relies on this limit, as numbers has four places.
    if (buildVersion.isEmpty() || parts.size() > 4) {
        return QStringLiteral("(未定義)");
    }
    int numbers[4] = {0, 0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        bool ok = false;
        numbers[i] = parts[i].toInt(&ok);
        if (!ok) {
            return QStringLiteral("(未定義)");
        }
    }
    return QString::asprintf("%d.%d.%d.%d", numbers[0], numbers[1], numbers[2], numbers[3]);
}

} // namespace qmk
