#pragma once
// One settings store file in SQLite: opening it (made so that every local user may write it
// where the store is theirs to share), its statements, its schema in one write transaction, and
// reading and writing one value in it. SettingsStore builds the store's two files on this.

#include "platform/SettingsStore.h"

#include <QString>
#include <functional>
#include <optional>
#include <sqlite3.h>

namespace qmk::storefile {

class Connection {
public:
    // Opens an existing store, or creates it (and its folder) when create is set; false (as a
    // bool) when it could not be opened.
    Connection(const QString& file, bool create, Writers writers);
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

// The value of a row whose type is in typeColumn and its data in the column after it.
StoredValue readColumns(const Statement& st, int typeColumn);

// Runs a write as one immediate transaction, creating the schema on first use.
bool writeTransaction(const QString& file, Writers writers,
                      const std::function<bool(Connection&)>& body);

std::optional<StoredValue> readValue(sqlite3* db, const QString& keyPath, const QString& name);

// Creates the key and its missing parents, then puts the value in place.
bool putValue(sqlite3* db, const QString& keyPath, const QString& name, const StoredValue& value);

} // namespace qmk::storefile
