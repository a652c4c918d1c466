#include "shared/usage/Csv.h"

#include <QRegularExpression>
#include <algorithm>

namespace qmk {

QString csvLine(const QStringList& fields, QStringView lineEnd)
{
    QStringList out;
    for (const QString& f : fields) {
        out << csvField(f);
    }
    return out.join(u',').append(lineEnd);
}

QString csvField(const QString& v)
{
    static const QString special = QStringLiteral(",\"\r\n");
    // Names come from print records any allowed client sends: a text a spreadsheet would run as
    // a formula (or a command) is kept text by a leading single quote. A plain number is none.
    static const QString formulaStart = QStringLiteral("=+-@\t\r");
    static const QRegularExpression number(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
    const QString text =
        !v.isEmpty() && formulaStart.contains(v.front()) && !number.match(v).hasMatch() ? u'\'' + v
                                                                                        : v;
    if (std::none_of(text.cbegin(), text.cend(), [](QChar ch) { return special.contains(ch); })) {
        return text;
    }
    return u'"' + QString(text).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

} // namespace qmk
