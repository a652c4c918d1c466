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

} // namespace qmk
