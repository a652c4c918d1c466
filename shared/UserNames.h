#pragma once
// User names compare as the print database compares them (tblUserInfo.UserName): letter case is
// ignored for the letters A to Z only. Every check of who may see what goes by this rule, so that
// a name the check takes for the signed-in user is one the database reads as that user too.

#include <QString>
#include <QStringView>

namespace qmk {

// The name with A to Z made lower case and every other character as it is.
QString userNameKey(QStringView name);

// Whether two names are the same user name.
bool sameUserName(QStringView a, QStringView b);

} // namespace qmk
