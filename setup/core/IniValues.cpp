/*
 * Loads an INI file once into a hash keyed by lower-case "section/key" and answers lookups from
 * it. Later changes to the file are not seen. Each entry keeps the file's own spelling for
 * messages.
 */
#include "setup/core/IniValues.h"

#include "setup/core/SetupPaths.h"

#include <QSettings>

namespace qmk::setup {

namespace {

// Must build keys just as the constructor stores them: CONNECTION and PORT_NUMBER give
// "connection/port_number".
QString lookupKey(const QString& section, const QString& key)
{
    return (section + u'/' + key).toLower();
}

} // namespace

IniValues::IniValues(const QString& file) : m_file(file)
{
    const QSettings ini(file, QSettings::IniFormat);
    for (const QString& key : ini.allKeys()) {
        // The first of names that differ only in letter case wins.
        m_values.insert(key.toLower(), {key, ini.value(key).toString()});
    }
}

QString IniValues::text(const QString& section, const QString& key, const QString& fallback) const
{
    const auto it = m_values.constFind(lookupKey(section, key));
    return it == m_values.constEnd() ? fallback : it->value;
}

int IniValues::number(const QString& section, const QString& key, int fallback,
                      QStringList* problems) const
{
    const auto it = m_values.constFind(lookupKey(section, key));
    if (it == m_values.constEnd()) {
        return fallback;
    }
    bool ok = false;
    // Base 10 reads "010" as 10 and rejects "0x10". Empty text and values beyond int, such as
    // 3000000000, also fail and are reported, unlike a missing key.
    const int value = it->value.trimmed().toInt(&ok, 10);
    if (ok) {
        return value;
    }
    if (problems) {
        *problems << QStringLiteral("%1: [%2] %3=%4 is not a number; %5 is used")
                         .arg(m_file, it->name.section(u'/', 0, 0), it->name.section(u'/', 1),
                              it->value)
                         .arg(fallback);
    }
    return fallback;
}

} // namespace qmk::setup
