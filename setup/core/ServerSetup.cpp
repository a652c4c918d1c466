#include "setup/core/ServerSetup.h"

#include "setup/core/SetupPaths.h"

#include <QSettings>

namespace qmk::setup {

int readServerPort(const QString& iniFile)
{
    const QSettings ini(iniFile, QSettings::IniFormat);
    return toIntOr(ini.value(QStringLiteral("CONNECTION/PORT_NUMBER")).toString(), kDefaultPort);
}

void writeServerSettings(const TdmRegistryCtl& registry, const QString& folder,
                         const QString& portText)
{
    registry.write(settings::DatabasePath, folder + QStringLiteral("/qmkDatabase.mdb"));
    const int port = toIntOr(portText, kDefaultPort);
    registry.write(settings::PortNumber, port);
    registry.write(settings::PortNumberConsole, port + 1);
    registry.writeKey(HKEY_LOCAL_MACHINE, kLayoutKey, settings::layout::WindowHeight, 0);
    registry.writeKey(HKEY_LOCAL_MACHINE, kLayoutKey, settings::layout::WindowWidth, 0);
}

} // namespace qmk::setup
