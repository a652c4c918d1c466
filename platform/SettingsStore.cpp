#include "platform/SettingsStore.h"

#include "platform/Locations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qmk {

namespace {

// Long enough that a reader never fails while other processes write.
constexpr int kBusyTimeoutMs = 30000;

const char* const kSchema = "CREATE TABLE IF NOT EXISTS keys("
                            " path TEXT NOT NULL COLLATE NOCASE PRIMARY KEY) WITHOUT ROWID;"
                            "CREATE TABLE IF NOT EXISTS vals("
                            " path TEXT NOT NULL COLLATE NOCASE,"
                            " name TEXT NOT NULL COLLATE NOCASE,"
                            " type INTEGER NOT NULL,"
                            " data,"
                            " PRIMARY KEY(path, name)) WITHOUT ROWID;"
                            "INSERT OR IGNORE INTO keys(path) VALUES('');";

// Makes the file that every local user may write: mode 0666 whatever the umask, and kept in WAL
// mode with its -wal and -shm files persisting (also 0666: SQLite gives them the file's mode),
// so that no writer ever needs to create or remove a file in the folder, which only
// administrators may write.
void createOpenFile(const QString& file)
{
    const QByteArray path = QFile::encodeName(file);
    const int fd =
        ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
        fchmod(fd, 0666);
        ::close(fd);
    }
}

class Connection {
public:
    // Opens an existing store, or creates it (and its folder) when create is set.
    Connection(const QString& file, bool create, Writers writers)
    {
        if (create) {
            QDir().mkpath(QFileInfo(file).absolutePath());
            if (writers == Writers::Everyone) {
                createOpenFile(file);
            }
        } else if (!QFileInfo(file).isFile()) {
            return;
        }
        const int flags =
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
        if (sqlite3_open_v2(file.toUtf8().constData(), &m_db, flags, nullptr) != SQLITE_OK) {
            close();
            return;
        }
        sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
        if (writers == Writers::Everyone) {
            int persist = 1;
            sqlite3_file_control(m_db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
            exec("PRAGMA journal_mode=WAL");
        }
    }
    ~Connection() { close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    explicit operator bool() const { return m_db != nullptr; }
    sqlite3* get() const { return m_db; }
    bool exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == 0; }

private:
    void close()
    {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    sqlite3* m_db = nullptr;
};

class Statement {
public:
    Statement(const Connection& db, const char* sql) : Statement(db.get(), sql) {}
    Statement(sqlite3* db, const char* sql)
    {
        if (db && sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return m_stmt != nullptr; }
    sqlite3_stmt* get() const { return m_stmt; }

    void bind(int index, const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return sqlite3_step(m_stmt); }
    bool run() { return step() == SQLITE_DONE; }
    QString text(int column) const
    {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, column));
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

StoredValue readColumns(const Statement& st, int typeColumn)
{
    StoredValue v;
    v.type = ValueType(sqlite3_column_int(st.get(), typeColumn));
    const int data = typeColumn + 1;
    switch (v.type) {
    case ValueType::DWord:
        v.number = qint32(sqlite3_column_int64(st.get(), data));
        break;
    case ValueType::Binary:
        v.bytes = QByteArray(static_cast<const char*>(sqlite3_column_blob(st.get(), data)),
                             sqlite3_column_bytes(st.get(), data));
        break;
    default:
        v.text = st.text(data);
        break;
    }
    return v;
}

// Runs a write as one immediate transaction, creating the schema on first use.
template <typename Body> bool writeTransaction(const QString& file, Writers writers, Body body)
{
    Connection db(file, true, writers);
    if (!db || !db.exec("BEGIN IMMEDIATE")) {
        return false;
    }
    if (db.exec(kSchema) && body(db) && db.exec("COMMIT")) {
        return true;
    }
    db.exec("ROLLBACK");
    return false;
}

std::optional<StoredValue> readValue(sqlite3* db, const QString& keyPath, const QString& name)
{
    Statement st(db, "SELECT type, data FROM vals WHERE path = ?1 AND name = ?2");
    if (!st) {
        return std::nullopt;
    }
    st.bind(1, SettingsStore::normalizePath(keyPath));
    st.bind(2, name);
    if (st.step() != SQLITE_ROW) {
        return std::nullopt;
    }
    return readColumns(st, 0);
}

// Creates the key and its missing parents, then puts the value in place.
bool putValue(sqlite3* db, const QString& keyPath, const QString& name, const StoredValue& value)
{
    const QStringList parts =
        SettingsStore::normalizePath(keyPath).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    Statement addKey(db, "INSERT OR IGNORE INTO keys(path) VALUES(?1)");
    if (!addKey) {
        return false;
    }
    for (qsizetype i = 1; i <= parts.size(); ++i) {
        addKey.bind(1, parts.first(i).join(QLatin1Char('\\')));
        if (!addKey.run()) {
            return false;
        }
        sqlite3_reset(addKey.get());
    }
    Statement put(db, "INSERT OR REPLACE INTO vals(path, name, type, data)"
                      " VALUES(?1, ?2, ?3, ?4)");
    if (!put) {
        return false;
    }
    put.bind(1, parts.join(QLatin1Char('\\')));
    put.bind(2, name);
    sqlite3_bind_int(put.get(), 3, int(value.type));
    switch (value.type) {
    case ValueType::DWord:
        sqlite3_bind_int64(put.get(), 4, value.number);
        break;
    case ValueType::Binary:
        sqlite3_bind_blob(put.get(), 4, value.bytes.constData(), int(value.bytes.size()),
                          SQLITE_TRANSIENT);
        break;
    default:
        put.bind(4, value.text);
        break;
    }
    return put.run();
}

} // namespace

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
    m_ok = m_ok && putValue(m_db, keyPath, name, value);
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
