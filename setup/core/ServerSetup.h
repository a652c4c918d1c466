#pragma once
// What qmkServerInit reads from its INI file and writes to the settings store.

#include "shared/TdmRegistryCtl.h"

#include <QString>
#include <QStringList>

namespace qmk::setup {

inline constexpr int kDefaultPort = 1033;

// "PORT_NUMBER" of section "CONNECTION" (names in any letter case); 1033 when the file or the key
// is missing or the value is no number, which problems then records.
int readServerPort(const QString& iniFile, QStringList* problems = nullptr);

// DatabasePath = folder + "/qmkDatabase.mdb", or folder itself when it names a PostgreSQL
// database (checked first: a value that cannot be read or holds a password throws DatabaseError
// and nothing is written), PortNumber = the port text as an integer (1033 when
// it is not one), PortNumberConsole = that + 1, and the console's saved window size 0 so that its
// next start uses the built-in layout. Failed writes are dropped.
void writeServerSettings(const TdmRegistryCtl& registry, const QString& folder,
                         const QString& portText);

} // namespace qmk::setup
