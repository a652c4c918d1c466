/*
 * Moves the server's settings from the INI file or the given texts into the settings store. The
 * port text goes through toIntOr, so "2000" stores ports 2000 and 2001, while text that is no
 * integer stores 1033 and 1034.
 */
#include "setup/core/ServerSetup.h"

#include "setup/core/IniValues.h"
#include "setup/core/SetupPaths.h"
#include "shared/db/DatabaseTarget.h"

namespace qmk::setup {

int readServerPort(const QString& iniFile, QStringList* problems)
{
    return IniValues(iniFile).number(QStringLiteral("CONNECTION"), QStringLiteral("PORT_NUMBER"),
                                     kDefaultPort, problems);
}

void writeServerSettings(const TdmRegistryCtl& registry, const QString& folder,
                         const QString& portText)
{
    const bool postgresql = DatabaseTarget::isPostgreSql(folder);
    // The parsed result is dropped: the call is here for its exception, which has to come before
    // the first write.
    if (postgresql) {
        DatabaseTarget::parse(folder);
    }
    registry.write(settings::DatabasePath,
                   postgresql ? folder : folder + QStringLiteral("/qmkDatabase.mdb"));
    const int port = toIntOr(portText, kDefaultPort);
    registry.write(settings::PortNumber, port);
    registry.write(settings::PortNumberConsole, port + 1);
    registry.writeKey(HKEY_LOCAL_MACHINE, kLayoutKey, settings::layout::WindowHeight, 0);
    registry.writeKey(HKEY_LOCAL_MACHINE, kLayoutKey, settings::layout::WindowWidth, 0);
}

} // namespace qmk::setup
