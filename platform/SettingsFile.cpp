#include "platform/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qmk::storefile {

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

} // namespace

Connection::Connection(const QString& file, bool create, Writers writers)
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

bool writeTransaction(const QString& file, Writers writers,
                      const std::function<bool(Connection&)>& body)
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

} // namespace qmk::storefile
