#include "shared/UserNames.h"

namespace qmk {

QString foldedAscii(QStringView text)
{
    QString out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        out[i] = QChar(foldedAsciiChar(text[i].unicode()));
    }
    return out;
}

bool sameName(QStringView a, QStringView b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (foldedAsciiChar(a[i].unicode()) != foldedAsciiChar(b[i].unicode())) {
            return false;
        }
    }
    return true;
}

} // namespace qmk
