#include "platform/SettingsStore.h"

#include "platform/Locations.h"
#include "platform/SettingsFile.h"

#include <QFileInfo>
#include <algorithm>

namespace qmk {

using storefile::Connection;
using storefile::readColumns;
using storefile::readValue;
using storefile::Statement;
using storefile::writeTransaction;

QString valueTypeName(ValueType type)
{
    switch (type) {
    case ValueType::String:
        return QStringLiteral("REG_SZ");
    case ValueType::ExpandString:
        return QStringLiteral("REG_EXPAND_SZ");
    case ValueType::Binary:
        return QStringLiteral("REG_BINARY");
    case ValueType::DWord:
        return QStringLiteral("REG_DWORD");
    }
    return QStringLiteral("REG_UNKNOWN");
}

SettingsStore::SettingsStore(QString file, QString usersFile)
    : m_file(std::move(file)), m_usersFile(std::move(usersFile))
{}

SettingsStore SettingsStore::forRoot(Root root)
{
    return root == Root::Machine
               ? SettingsStore(Locations::machineStore(), Locations::machineUsersStore())
               : SettingsStore(Locations::userStore());
}

bool SettingsStore::isUsersValue(const QString& keyPath, const QString& name)
{
    static const QString names[] = {QStringLiteral("Mode"), QStringLiteral("ErrorTime"),
                                    QStringLiteral("qmkWatchStop")};
    return normalizePath(keyPath).compare(QLatin1String("SOFTWARE\\Quillmark"),
                                          Qt::CaseInsensitive) == 0 &&
           std::any_of(std::begin(names), std::end(names),
                       [&](const QString& n) { return n.compare(name, Qt::CaseInsensitive) == 0; });
}

SettingsStore SettingsStore::part(const QString& keyPath, const QString& name) const
{
    if (!m_usersFile.isEmpty() && isUsersValue(keyPath, name)) {
        return usersPart();
    }
    return SettingsStore(m_file);
}

Writers SettingsStore::writers() const
{
    return m_openToAll ? Writers::Everyone : Writers::Owner;
}

SettingsStore SettingsStore::usersPart() const
{
    SettingsStore users(m_usersFile);
    users.m_openToAll = true;
    return users;
}

QString SettingsStore::defaultFile(Root root)
{
    return root == Root::Machine ? Locations::machineStore() : Locations::userStore();
}

QString SettingsStore::normalizePath(const QString& keyPath)
{
    return keyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\'));
}

QString SettingsStore::readError() const
{
    if (!QFileInfo::exists(m_file)) {
        return {};
    }
    Connection db(m_file, false, writers());
    if (!db) {
        return QStringLiteral("cannot open it");
    }
    Statement st(db, "SELECT (SELECT 1 FROM keys LIMIT 1), (SELECT 1 FROM vals LIMIT 1)");
    if (!st || st.step() != SQLITE_ROW) {
        return QString::fromUtf8(sqlite3_errmsg(db.get()));
    }
    return {};
}

bool SettingsStore::keyExists(const QString& keyPath) const
{
    if (!m_usersFile.isEmpty()) {
        return SettingsStore(m_file).keyExists(keyPath) || usersPart().keyExists(keyPath);
    }
    Connection db(m_file, false, writers());
    Statement st(db, "SELECT 1 FROM keys WHERE path = ?1");
    if (!st) {
        return false;
    }
    st.bind(1, normalizePath(keyPath));
    return st.step() == SQLITE_ROW;
}

std::optional<StoredValue> SettingsStore::read(const QString& keyPath, const QString& name) const
{
    if (!m_usersFile.isEmpty()) {
        return part(keyPath, name).read(keyPath, name);
    }
    Connection db(m_file, false, writers());
    return readValue(db.get(), keyPath, name);
}

std::optional<std::vector<NamedValue>> SettingsStore::list(const QString& keyPath) const
{
    if (!keyExists(keyPath)) {
        return std::nullopt;
    }
    if (!m_usersFile.isEmpty()) {
        // Each value from the file that holds it, in one name order.
        std::vector<NamedValue> values;
        for (const SettingsStore& one : {SettingsStore(m_file), usersPart()}) {
            for (NamedValue& nv : one.list(keyPath).value_or(std::vector<NamedValue>{})) {
                if (isUsersValue(keyPath, nv.name) == one.m_openToAll) {
                    values.push_back(std::move(nv));
                }
            }
        }
        std::sort(values.begin(), values.end(), [](const NamedValue& a, const NamedValue& b) {
            return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
        });
        return values;
    }
    Connection db(m_file, false, writers());
    Statement st(db, "SELECT name, type, data FROM vals WHERE path = ?1 ORDER BY name");
    if (!st) {
        return std::nullopt;
    }
    st.bind(1, normalizePath(keyPath));
    std::vector<NamedValue> values;
    while (st.step() == SQLITE_ROW) {
        values.push_back({st.text(0), readColumns(st, 1)});
    }
    return values;
}

bool SettingsStore::write(const QString& keyPath, const QString& name, const StoredValue& value)
{
    if (!m_usersFile.isEmpty()) {
        return part(keyPath, name).write(keyPath, name, value);
    }
    return update([&](SettingsBatch& batch) { return batch.write(keyPath, name, value); });
}

bool SettingsStore::update(const std::function<bool(SettingsBatch&)>& body)
{
    return writeTransaction(m_file, writers(), [&](Connection& db) {
        SettingsBatch batch(db.get());
        return body(batch) && batch.m_ok;
    });
}

std::optional<StoredValue> SettingsBatch::read(const QString& keyPath, const QString& name) const
{
    return readValue(m_db, keyPath, name);
}

bool SettingsBatch::write(const QString& keyPath, const QString& name, const StoredValue& value)
{
    m_ok = m_ok && storefile::putValue(m_db, keyPath, name, value);
    return m_ok;
}

bool SettingsStore::removeValue(const QString& keyPath, const QString& name)
{
    if (!m_usersFile.isEmpty()) {
        return part(keyPath, name).removeValue(keyPath, name);
    }
    if (!read(keyPath, name)) {
        return false;
    }
    return writeTransaction(m_file, writers(), [&](Connection& db) {
        Statement del(db, "DELETE FROM vals WHERE path = ?1 AND name = ?2");
        if (!del) {
            return false;
        }
        del.bind(1, normalizePath(keyPath));
        del.bind(2, name);
        return del.run();
    });
}

bool SettingsStore::removeKey(const QString& keyPath)
{
    if (!m_usersFile.isEmpty()) {
        // The administrators' file first: who may not change it changes neither.
        bool existed = false;
        for (SettingsStore one : {SettingsStore(m_file), usersPart()}) {
            if (one.keyExists(keyPath)) {
                existed = true;
                if (!one.removeKey(keyPath)) {
                    return false;
                }
            }
        }
        return existed;
    }
    const QString path = normalizePath(keyPath);
    if (!keyExists(path)) {
        return false;
    }
    // The key and everything below it; the root row itself always stays.
    const char* const below = "(?1 = '' OR path = ?1"
                              " OR substr(path, 1, length(?1) + 1) = ?1 || '\\' COLLATE NOCASE)";
    const QByteArray statements[] = {QByteArray("DELETE FROM vals WHERE ") + below,
                                     QByteArray("DELETE FROM keys WHERE path <> '' AND ") + below};
    return writeTransaction(m_file, writers(), [&](Connection& db) {
        for (const QByteArray& sql : statements) {
            Statement del(db, sql.constData());
            if (!del) {
                return false;
            }
            del.bind(1, path);
            if (!del.run()) {
                return false;
            }
        }
        return true;
    });
}

} // namespace qmk
