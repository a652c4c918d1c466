#pragma once

#include <QString>

namespace qmk {

// "1.0.0.0" as "%d.%d.%d.%d", or "(未定義)" when the build carries no version.
QString versionText();
// The same for a version text of the build's form "major.minor.patch.tweak".
QString versionText(const QString& buildVersion);

} // namespace qmk
