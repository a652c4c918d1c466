#pragma once
// How the system tells user names apart: the print database compares them without regard to
// ASCII letter case (and nothing else), so every program that matches names outside a statement
// folds them the same way.

#include <QString>
#include <QStringView>

namespace qmk {

// The letter c with A-Z folded to a-z; any other character as it stands.
inline char16_t foldedAsciiChar(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

// text with A-Z folded to a-z: the key two names share when the database holds them as one.
QString foldedAscii(QStringView text);

// Whether the database takes a and b for the same name.
bool sameName(QStringView a, QStringView b);

} // namespace qmk
