/*
 * Reads and writes single typed values of the settings store, by plain name or by catalogue entry.
 * The setting methods fix root and key to the machine's settings key and pass on to the key
 * methods, which take both from the caller. Catalogue writes end in WriteKeyString and
 * WriteKeyInteger, so both styles store the same types. Catalogue reads check the type themselves,
 * because they answer with the entry's fallback where the plain reads give "" or 0.
 */
#include "shared/TdmRegistryCtl.h"

namespace qmk {

QString TdmRegistryCtl::ReadSettingString(const QString& name) const
{
    return ReadKeyString(HKEY_LOCAL_MACHINE, kSettingsKey, name);
}

qint32 TdmRegistryCtl::ReadSettingInteger(const QString& name) const
{
    return ReadKeyInteger(HKEY_LOCAL_MACHINE, kSettingsKey, name);
}

bool TdmRegistryCtl::WriteSettingString(const QString& name, const QString& value) const
{
    return WriteKeyString(HKEY_LOCAL_MACHINE, kSettingsKey, name, value);
}

bool TdmRegistryCtl::WriteSettingInteger(const QString& name, qint32 value) const
{
    return WriteKeyInteger(HKEY_LOCAL_MACHINE, kSettingsKey, name, value);
}

QString TdmRegistryCtl::ReadKeyString(Root root, const QString& keyPath, const QString& name) const
{
    // Only a plain string counts; an expandable string or any other type reads as "".
    const auto v = SettingsStore::forRoot(root).read(keyPath, name);
    return v && v->type == ValueType::String ? v->text : QString();
}

// A number stored as text does not count: "5" reads as 0. The caller cannot tell a stored 0 from a
// missing value.
qint32 TdmRegistryCtl::ReadKeyInteger(Root root, const QString& keyPath, const QString& name) const
{
    const auto v = SettingsStore::forRoot(root).read(keyPath, name);
    return v && v->type == ValueType::DWord ? v->number : 0;
}

bool TdmRegistryCtl::WriteKeyString(Root root, const QString& keyPath, const QString& name,
                                    const QString& value) const
{
    return SettingsStore::forRoot(root).write(keyPath, name, StoredValue::string(value));
}

bool TdmRegistryCtl::WriteKeyInteger(Root root, const QString& keyPath, const QString& name,
                                     qint32 value) const
{
    return SettingsStore::forRoot(root).write(keyPath, name, StoredValue::dword(value));
}

QString TdmRegistryCtl::read(const settings::StringSetting& s) const
{
    return readKey(HKEY_LOCAL_MACHINE, kSettingsKey, s);
}

qint32 TdmRegistryCtl::read(const settings::IntSetting& s) const
{
    return readKey(HKEY_LOCAL_MACHINE, kSettingsKey, s);
}

bool TdmRegistryCtl::write(const settings::StringSetting& s, const QString& value) const
{
    return writeKey(HKEY_LOCAL_MACHINE, kSettingsKey, s, value);
}

bool TdmRegistryCtl::write(const settings::IntSetting& s, qint32 value) const
{
    return writeKey(HKEY_LOCAL_MACHINE, kSettingsKey, s, value);
}

// A value of another type is treated as missing and gives the fallback, but a stored empty string
// is a value and comes back as "".
QString TdmRegistryCtl::readKey(Root root, const QString& keyPath,
                                const settings::StringSetting& s) const
{
    const auto v = SettingsStore::forRoot(root).read(keyPath, s.key());
    return v && v->type == ValueType::String ? v->text : s.fallback.toString();
}

// With a fallback of 3, a missing value reads as 3 and a stored 0 as 0.
qint32 TdmRegistryCtl::readKey(Root root, const QString& keyPath,
                               const settings::IntSetting& s) const
{
    const auto v = SettingsStore::forRoot(root).read(keyPath, s.key());
    return v && v->type == ValueType::DWord ? v->number : s.fallback;
}

// The fallback plays no part in writing: a value equal to it is stored like any other.
bool TdmRegistryCtl::writeKey(Root root, const QString& keyPath, const settings::StringSetting& s,
                              const QString& value) const
{
    return WriteKeyString(root, keyPath, s.key(), value);
}

bool TdmRegistryCtl::writeKey(Root root, const QString& keyPath, const settings::IntSetting& s,
                              qint32 value) const
{
    return WriteKeyInteger(root, keyPath, s.key(), value);
}

} // namespace qmk
