/*
 * Keeps a tree of keys with typed values in an SQLite file, in one table for key paths and one for
 * values. Each call opens its own Connection and closes it on return, so nothing but the file name
 * is shared between calls. Reads go through a Statement and readColumns() and take a missing store
 * for an empty one. Writes go through writeTransaction(), which makes the store when needed and
 * applies a change as a whole or not at all. Paths pass normalizePath() before they reach SQL.
 */
#include "platform/SettingsStore.h"

#include "platform/Locations.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <sqlite3.h>

namespace qmk {

namespace {

// Long enough that a reader never fails while other processes write.
constexpr int kBusyTimeoutMs = 30000;

// NOCASE makes paths and names that differ just in the case of ASCII letters the same key or
// value. data has no declared type, so SQLite keeps integer, text or blob as bound. The row '' is
// the root key; with OR IGNORE and IF NOT EXISTS the script can run before every write.
const char* const kSchema = "CREATE TABLE IF NOT EXISTS keys("
                            " path TEXT NOT NULL COLLATE NOCASE PRIMARY KEY) WITHOUT ROWID;"
                            "CREATE TABLE IF NOT EXISTS vals("
                            " path TEXT NOT NULL COLLATE NOCASE,"
                            " name TEXT NOT NULL COLLATE NOCASE,"
                            " type INTEGER NOT NULL,"
                            " data,"
                            " PRIMARY KEY(path, name)) WITHOUT ROWID;"
                            "INSERT OR IGNORE INTO keys(path) VALUES('');";

// Owns one database handle. It tests false when the store is missing or cannot be opened, and
// Statement accepts it in that state.
class Connection {
public:
    // Opens an existing store, or creates it (and its folder) when create is set.
    Connection(const QString& file, bool create)
    {
        if (create) {
            QDir().mkpath(QFileInfo(file).absolutePath());
        } else if (!QFileInfo(file).isFile()) {
            // A read must not leave an empty database behind, so a missing file ends here.
            return;
        }
        // NOMUTEX leaves out SQLite's locking of the connection, so a Connection must not be used
        // by two threads at once.
        const int flags =
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
        if (sqlite3_open_v2(file.toUtf8().constData(), &m_db, flags, nullptr) != SQLITE_OK) {
            // SQLite usually hands out a handle even when opening fails, and it has to be closed
            // too.
            close();
            return;
        }
        sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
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

// Owns one prepared statement. It tests false when the connection is not open or the SQL cannot be
// prepared, for instance because a table does not exist yet; callers test it before they bind.
class Statement {
public:
    Statement(const Connection& db, const char* sql)
    {
        if (db && sqlite3_prepare_v2(db.get(), sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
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
        // utf8 ends with this function while the statement runs later, so SQLITE_TRANSIENT has
        // SQLite make its own copy.
        sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return sqlite3_step(m_stmt); }
    // For statements that return no rows; a row would count as failure.
    bool run() { return step() == SQLITE_DONE; }
    QString text(int column) const
    {
        // The text is fetched before its length, as this call may convert the column to UTF-8 and
        // so change the number of bytes.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, column));
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// Expects the data column right after the type column.
StoredValue readColumns(const Statement& st, int typeColumn)
{
    StoredValue v;
    v.type = ValueType(sqlite3_column_int(st.get(), typeColumn));
    const int data = typeColumn + 1;
    switch (v.type) {
    case ValueType::DWord:
        // Keeps the low 32 bits as a signed number: a stored 4294967295 is read as -1.
        v.number = qint32(sqlite3_column_int64(st.get(), data));
        break;
    case ValueType::Binary:
        v.bytes = QByteArray(static_cast<const char*>(sqlite3_column_blob(st.get(), data)),
                             sqlite3_column_bytes(st.get(), data));
        break;
    // Both string types, and type numbers not known here, are read as text.
    default:
        v.text = st.text(data);
        break;
    }
    return v;
}

// Runs a write as one immediate transaction, creating the schema on first use.
template <typename Body> bool writeTransaction(const QString& file, Body body)
{
    Connection db(file, true);
    // IMMEDIATE takes the write lock at once, so waiting for other writers happens here, within
    // the busy timeout. A transaction that began as a reader could be refused the lock halfway.
    if (!db || !db.exec("BEGIN IMMEDIATE")) {
        return false;
    }
    // The first step that fails ends the chain and leads to the rollback, so a body returns false
    // to undo everything, a schema just created included.
    if (db.exec(kSchema) && body(db) && db.exec("COMMIT")) {
        return true;
    }
    db.exec("ROLLBACK");
    return false;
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

SettingsStore::SettingsStore(QString file) : m_file(std::move(file)) {}

QString SettingsStore::defaultFile(Root root)
{
    return root == Root::Machine ? Locations::machineStore() : Locations::userStore();
}

QString SettingsStore::normalizePath(const QString& keyPath)
{
    return keyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\'));
}

bool SettingsStore::keyExists(const QString& keyPath) const
{
    Connection db(m_file, false);
    Statement st(db, "SELECT 1 FROM keys WHERE path = ?1");
    if (!st) {
        return false;
    }
    st.bind(1, normalizePath(keyPath));
    return st.step() == SQLITE_ROW;
}

std::optional<StoredValue> SettingsStore::read(const QString& keyPath, const QString& name) const
{
    Connection db(m_file, false);
    Statement st(db, "SELECT type, data FROM vals WHERE path = ?1 AND name = ?2");
    if (!st) {
        return std::nullopt;
    }
    st.bind(1, normalizePath(keyPath));
    st.bind(2, name);
    if (st.step() != SQLITE_ROW) {
        return std::nullopt;
    }
    return readColumns(st, 0);
}

std::optional<std::vector<NamedValue>> SettingsStore::list(const QString& keyPath) const
{
    // Tells a missing key (nothing) from a key that holds no values (an empty list).
    if (!keyExists(keyPath)) {
        return std::nullopt;
    }
    Connection db(m_file, false);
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
    const QStringList parts = normalizePath(keyPath).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    return writeTransaction(m_file, [&](Connection& db) {
        Statement addKey(db, "INSERT OR IGNORE INTO keys(path) VALUES(?1)");
        if (!addKey) {
            return false;
        }
        // Adds the key and its ancestors: for A\B\C these are A, A\B and A\B\C. Existing rows
        // stay, with their first spelling. For the root the loop does not run, as the schema has
        // its row already.
        for (qsizetype i = 1; i <= parts.size(); ++i) {
            addKey.bind(1, parts.first(i).join(QLatin1Char('\\')));
            if (!addKey.run()) {
                return false;
            }
            // A statement that has run takes new bindings only after a reset.
            sqlite3_reset(addKey.get());
        }
        // REPLACE puts a new row in place of the old one, so type and data change together and the
        // name takes on the spelling of this call.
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
    });
}

bool SettingsStore::removeValue(const QString& keyPath, const QString& name)
{
    // Besides reporting a missing value as false, this keeps writeTransaction() from creating a
    // store just to delete from it.
    if (!read(keyPath, name)) {
        return false;
    }
    return writeTransaction(m_file, [&](Connection& db) {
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
    const QString path = normalizePath(keyPath);
    if (!keyExists(path)) {
        return false;
    }
    // The key and everything below it; the root row itself always stays.
    const char* const below = "(?1 = '' OR path = ?1"
                              " OR substr(path, 1, length(?1) + 1) = ?1 || '\\' COLLATE NOCASE)";
    // For A\B the first 4 characters of a path are compared with A\B\, so A\B\C matches and A\BC
    // does not. Unlike LIKE, this gives % and _ in a key no special meaning. An empty ?1 matches
    // all paths: removing the root empties the store down to the root row.
    const QByteArray statements[] = {QByteArray("DELETE FROM vals WHERE ") + below,
                                     QByteArray("DELETE FROM keys WHERE path <> '' AND ") + below};
    // Both deletions share one transaction, so no values are left without their key when the
    // second fails.
    return writeTransaction(m_file, [&](Connection& db) {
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
