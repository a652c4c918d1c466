#pragma once
// A typed key/value store per root (machine-wide and per-user), each one SQLite file. Key paths
// use "\" between their parts; key and value names compare without regard to ASCII letter case.
// Every call opens the file, does one thing and closes it again, so that many processes may
// use one store at once.

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

struct sqlite3;

namespace qmk {

enum class Root { Machine, User };
enum class Writers { Owner, Everyone };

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

// The reads and writes of one transaction (see SettingsStore::update).
class SettingsBatch {
public:
    std::optional<StoredValue> read(const QString& keyPath, const QString& name) const;
    // As SettingsStore::write; after a failed write the whole transaction is dropped.
    bool write(const QString& keyPath, const QString& name, const StoredValue& value);

private:
    friend class SettingsStore;
    explicit SettingsBatch(::sqlite3* db) : m_db(db) {}
    ::sqlite3* m_db;
    bool m_ok = true;
};

// The machine root is two files: the values that every local user running the client writes
// (isUsersValue) live in a file that all may write, every other value in a file that only
// administrators may write. Each value lives in one of them only.
class SettingsStore {
public:
    // One file; with usersFile, the values of isUsersValue go there instead.
    explicit SettingsStore(QString file, QString usersFile = {});

    // The store file of a root (see Locations).
    static QString defaultFile(Root root);
    static SettingsStore forRoot(Root root);

    const QString& file() const { return m_file; }
    // Mode, ErrorTime and qmkWatchStop of the settings key "SOFTWARE\Quillmark".
    static bool isUsersValue(const QString& keyPath, const QString& name);

    // Why the store cannot be read (not a store, no permission); empty when it can, and when the
    // file does not exist yet (an empty store).
    QString readError() const;

    // Reading never creates the file, a key or a value.
    bool keyExists(const QString& keyPath) const;
    std::optional<StoredValue> read(const QString& keyPath, const QString& name) const;
    // The values of a key in name order; nullopt when the key does not exist.
    std::optional<std::vector<NamedValue>> list(const QString& keyPath) const;

    // Creates the key and its missing parents, then writes the value over any value of the
    // same name whatever its type. False when nothing could be written.
    bool write(const QString& keyPath, const QString& name, const StoredValue& value);
    // Runs body in one transaction that no other writer can enter: its reads see the store as
    // it is at that moment, and its writes land all together or, when body returns false or a
    // write fails, not at all. False when nothing was written.
    bool update(const std::function<bool(SettingsBatch&)>& body);
    // False when the value or key did not exist or could not be removed.
    bool removeValue(const QString& keyPath, const QString& name);
    // Removes the key with all its subkeys and values; the root itself stays.
    bool removeKey(const QString& keyPath);

    // "\SOFTWARE\\Quillmark\" -> "SOFTWARE\Quillmark": empty parts are dropped.
    static QString normalizePath(const QString& keyPath);

private:
    // The one-file store that holds the value.
    SettingsStore part(const QString& keyPath, const QString& name) const;
    SettingsStore usersPart() const;
    Writers writers() const;
    QString m_file;
    QString m_usersFile;
    bool m_openToAll = false; // the file every local user writes
};

} // namespace qmk
