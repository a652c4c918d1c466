#pragma once
// A typed key/value store per root (machine-wide and per-user), each one SQLite file. Key paths
// use "\" between their parts; key and value names compare without regard to ASCII letter case.
// Every call opens the file, does one thing and closes it again, so that many processes may
// use one store at once.

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace qmk {

enum class Root { Machine, User };

// Value types, numbered as the registry numbers them.
enum class ValueType : int { String = 1, ExpandString = 2, Binary = 3, DWord = 4 };

struct StoredValue {
    ValueType type = ValueType::String;
    QString text;      // String and ExpandString
    qint32 number = 0; // DWord
    QByteArray bytes;  // Binary

    static StoredValue string(const QString& s) { return {ValueType::String, s, 0, {}}; }
    static StoredValue expandString(const QString& s)
    {
        return {ValueType::ExpandString, s, 0, {}};
    }
    static StoredValue dword(qint32 n) { return {ValueType::DWord, {}, n, {}}; }
    static StoredValue binary(const QByteArray& b) { return {ValueType::Binary, {}, 0, b}; }
};

struct NamedValue {
    QString name;
    StoredValue value;
};

QString valueTypeName(ValueType type);

class SettingsStore {
public:
    explicit SettingsStore(QString file);

    // The store file of a root (see Locations).
    static QString defaultFile(Root root);
    static SettingsStore forRoot(Root root) { return SettingsStore(defaultFile(root)); }

    const QString& file() const { return m_file; }

    // Reading never creates the file, a key or a value.
    bool keyExists(const QString& keyPath) const;
    std::optional<StoredValue> read(const QString& keyPath, const QString& name) const;
    // The values of a key in name order; nullopt when the key does not exist.
    std::optional<std::vector<NamedValue>> list(const QString& keyPath) const;

    // Creates the key and its missing parents, then writes the value over any value of the
    // same name whatever its type. False when nothing could be written.
    bool write(const QString& keyPath, const QString& name, const StoredValue& value);
    // False when the value or key did not exist or could not be removed.
    bool removeValue(const QString& keyPath, const QString& name);
    // Removes the key with all its subkeys and values; the root itself stays.
    bool removeKey(const QString& keyPath);

    // "\SOFTWARE\\Quillmark\" -> "SOFTWARE\Quillmark": empty parts are dropped.
    static QString normalizePath(const QString& keyPath);

private:
    QString m_file;
};

} // namespace qmk
