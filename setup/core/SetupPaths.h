#pragma once
// Where the setup programs find their INI file and which folder they offer for the installation.

#include <QString>

namespace qmk::setup {

// The folder of the installed programs (the package's bin folder).
QString installedProgramFolder();

// Whether programDir is the folder of an installed package rather than a self-contained copy.
bool isInstalledLocation(const QString& programDir);

// The INI file of a setup program: beside the program for a self-contained installation, else
// /etc/quillmark/<programName>.INI.
QString iniFile(const QString& programDir, const QString& programName);

// The server's data folder: /var/lib/quillmark/database for an installed package, else the
// program's own folder.
QString serverDataFolder(const QString& programDir);

// text as a decimal integer, fallback when it is not one.
int toIntOr(const QString& text, int fallback);

// The folder without a trailing "/" (the root stays "/").
QString withoutTrailingSeparator(const QString& folder);

} // namespace qmk::setup
