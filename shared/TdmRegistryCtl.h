#pragma once
// The settings of every program: named values under one machine-wide key, and any other key of
// the two roots. Nothing is cached: every call opens the store, reads or writes one value and
// closes it again. Missing values and values of the wrong type read as "" or 0; a write that
// fails returns false and is dropped.

#include "platform/SettingsStore.h"
#include "shared/Settings.h"

#include <QString>

namespace qmk {

inline constexpr Root HKEY_LOCAL_MACHINE = Root::Machine;
inline constexpr Root HKEY_CURRENT_USER = Root::User;

// The settings key (machine root) and the watcher's baseline key (user root).
inline const QString kSettingsKey = QStringLiteral("SOFTWARE\\Quillmark");
// The console's window layout (machine root).
inline const QString kLayoutKey = QStringLiteral("SOFTWARE\\Quillmark\\ProgramSetting");

class TdmRegistryCtl {
public:
    QString ReadSettingString(const QString& name) const;
    qint32 ReadSettingInteger(const QString& name) const;
    bool WriteSettingString(const QString& name, const QString& value) const;
    bool WriteSettingInteger(const QString& name, qint32 value) const;

    QString ReadKeyString(Root root, const QString& keyPath, const QString& name) const;
    qint32 ReadKeyInteger(Root root, const QString& keyPath, const QString& name) const;
    bool WriteKeyString(Root root, const QString& keyPath, const QString& name,
                        const QString& value) const;
    bool WriteKeyInteger(Root root, const QString& keyPath, const QString& name,
                         qint32 value) const;

    // The same through the catalogue of value names: a missing value reads as its fallback.
    QString read(const settings::StringSetting& s) const;
    qint32 read(const settings::IntSetting& s) const;
    bool write(const settings::StringSetting& s, const QString& value) const;
    bool write(const settings::IntSetting& s, qint32 value) const;
    QString readKey(Root root, const QString& keyPath, const settings::StringSetting& s) const;
    qint32 readKey(Root root, const QString& keyPath, const settings::IntSetting& s) const;
    bool writeKey(Root root, const QString& keyPath, const settings::StringSetting& s,
                  const QString& value) const;
    bool writeKey(Root root, const QString& keyPath, const settings::IntSetting& s,
                  qint32 value) const;
};

} // namespace qmk
