#include "shared/usage/Csv.h"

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
    if (std::none_of(v.cbegin(), v.cend(), [](QChar ch) { return special.contains(ch); })) {
        return v;
    }
    return u'"' + QString(v).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

} // namespace qmk
