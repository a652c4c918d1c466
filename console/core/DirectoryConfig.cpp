#include "console/core/DirectoryConfig.h"

#include "console/core/DirectoryEntries.h"
#include "shared/SecretFile.h"
#include "shared/Settings.h"
#include "shared/TdmRegistryCtl.h"

namespace qmk::console {

namespace {

using namespace Qt::StringLiterals;

// The credential's name in the service's unit (LoadCredential=).
constexpr char kCredentialName[] = "dirsync-bind-password";

std::variant<LdapConfig, QString> readLdap(const TdmRegistryCtl& reg)
{
    LdapConfig c;
    c.uri = reg.read(settings::DirSyncLdapUri).trimmed();
    if (c.uri.isEmpty()) {
        return u"DirSyncLdapUri is not set"_s;
    }
    c.startTls = reg.read(settings::DirSyncStartTls) == 1;
    const QString bind = reg.read(settings::DirSyncBind).trimmed().toLower();
    if (bind == u"simple"_s) {
        c.bind = LdapConfig::Bind::Simple;
    } else if (bind == u"external"_s) {
        c.bind = LdapConfig::Bind::External;
    } else if (bind == u"anonymous"_s) {
        c.bind = LdapConfig::Bind::Anonymous;
    } else {
        return u"DirSyncBind is \"%1\": give simple, external or anonymous"_s.arg(bind);
    }
    c.bindDn = reg.read(settings::DirSyncBindDn).trimmed();
    if (c.bind == LdapConfig::Bind::Simple && c.bindDn.isEmpty()) {
        return u"DirSyncBindDn is not set (a simple bind needs it)"_s;
    }
    c.passwordFile = reg.read(settings::DirSyncBindPasswordFile);
    c.caFile = reg.read(settings::DirSyncCaFile);
    c.certFile = reg.read(settings::DirSyncCertFile);
    c.keyFile = reg.read(settings::DirSyncKeyFile);
    c.baseDn = reg.read(settings::DirSyncBaseDn).trimmed();
    if (c.baseDn.isEmpty()) {
        return u"DirSyncBaseDn is not set"_s;
    }
    c.filter = reg.read(settings::DirSyncFilter).trimmed();
    c.userAttribute = reg.read(settings::DirSyncUserAttribute).trimmed();
    c.nameAttribute = reg.read(settings::DirSyncNameAttribute).trimmed();
    const QString from = reg.read(settings::DirSyncSectionFrom).trimmed().toLower();
    if (from != u"ou"_s && from != u"attribute"_s) {
        return u"DirSyncSectionFrom is \"%1\": give ou or attribute"_s.arg(from);
    }
    c.sectionsFromOuPath = from == u"ou"_s;
    c.sectionAttribute = reg.read(settings::DirSyncSectionAttribute).trimmed();
    c.sectionKeyAttribute = reg.read(settings::DirSyncSectionKeyAttribute).trimmed();
    if (c.filter.isEmpty() || c.userAttribute.isEmpty() ||
        (!c.sectionsFromOuPath && c.sectionAttribute.isEmpty())) {
        return u"DirSyncFilter, DirSyncUserAttribute and (with sections from an attribute)"
               " DirSyncSectionAttribute must not be empty"_s;
    }
    const qint32 timeout = reg.read(settings::DirSyncTimeout);
    c.timeoutSeconds = timeout > 0 ? timeout : settings::DirSyncTimeout.fallback;
    return c;
}

} // namespace

std::variant<DirectoryConfig, QString> readDirectoryConfig(const TdmRegistryCtl& registry)
{
    DirectoryConfig c;
    const QString source = registry.read(settings::DirSyncSource).trimmed().toLower();
    if (source.isEmpty()) {
        return u"the directory sync is not set up (DirSyncSource is not set; see"
               " docs/DIRECTORY.md)"_s;
    }
    if (source == u"ldap"_s) {
        auto ldap = readLdap(registry);
        if (const QString* message = std::get_if<QString>(&ldap)) {
            return *message;
        }
        c.source = DirectoryConfig::Source::Ldap;
        c.ldap = std::get<LdapConfig>(ldap);
    } else if (source == u"csv"_s) {
        c.source = DirectoryConfig::Source::Csv;
        c.csvFile = registry.read(settings::DirSyncCsvFile);
        if (c.csvFile.isEmpty()) {
            return u"DirSyncCsvFile is not set"_s;
        }
    } else {
        return u"DirSyncSource is \"%1\": give ldap or csv"_s.arg(source);
    }
    c.separator = registry.read(settings::DirSyncPathSeparator);
    const qint32 percent = registry.read(settings::DirSyncMaxMovePercent);
    c.maxMovePercent =
        percent >= 0 && percent <= 100 ? percent : settings::DirSyncMaxMovePercent.fallback;
    c.ownAllSections = registry.read(settings::DirSyncOwnSections) == 1;
    return c;
}

QByteArray readBindPassword(const QString& file)
{
    if (file.isEmpty() && qEnvironmentVariableIsEmpty("CREDENTIALS_DIRECTORY")) {
        throw DirectoryError(u"no bind password file is set (DirSyncBindPasswordFile)"_s);
    }
    QByteArray password;
    try {
        password = readSecretFile(file, kCredentialName, u"the bind password file"_s);
    } catch (const SecretFileError& e) {
        throw DirectoryError(e.message());
    }
    if (password.endsWith('\n')) {
        password.chop(1);
        if (password.endsWith('\r')) {
            password.chop(1);
        }
    }
    if (password.isEmpty()) {
        throw DirectoryError(u"the bind password file %1 is empty"_s.arg(file));
    }
    return password;
}

} // namespace qmk::console
