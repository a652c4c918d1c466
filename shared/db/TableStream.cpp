#include "shared/db/TableStreamImpl.h"

#include "shared/db/DatabaseError.h"
#include "shared/db/DatabaseTarget.h"
#include "shared/db/RawHandle.h"

namespace qmk {

namespace {

using rawdb::sqliteError;

class SqliteReader : public TableReader::Impl {
public:
    SqliteReader(sqlite3* db, const QString& select, int columns) : m_db(db), m_columns(columns)
    {
        if (sqlite3_prepare_v2(db, select.toUtf8().constData(), -1, &m_statement, nullptr) !=
            SQLITE_OK) {
            throw sqliteError(db);
        }
    }
    ~SqliteReader() override { sqlite3_finalize(m_statement); }
    bool next(TableRow& row) override
    {
        if (!step()) {
            return false;
        }
        row.resize(m_columns);
        for (int i = 0; i < m_columns; ++i) {
            if (sqlite3_column_type(m_statement, i) == SQLITE_NULL) {
                row[i] = QByteArray();
            } else {
                const auto* text =
                    reinterpret_cast<const char*>(sqlite3_column_text(m_statement, i));
                row[i] = QByteArray(text, sqlite3_column_bytes(m_statement, i));
            }
        }
        return true;
    }

    bool next(QList<qint64>& row) override
    {
        if (!step()) {
            return false;
        }
        row.resize(m_columns);
        for (int i = 0; i < m_columns; ++i) {
            row[i] = sqlite3_column_int64(m_statement, i);
        }
        return true;
    }

private:
    bool step()
    {
        const int rc = sqlite3_step(m_statement);
        if (rc == SQLITE_DONE) {
            return false;
        }
        if (rc != SQLITE_ROW) {
            throw sqliteError(m_db);
        }
        return true;
    }

    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
    int m_columns;
};

// Inserts each row at once through one prepared statement. Rows already added stay in the
// transaction when the writer is destroyed early, so abandoning them takes the caller's rollback.
class SqliteWriter : public TableWriter::Impl {
public:
    SqliteWriter(sqlite3* db, const QString& table, const QStringList& columns,
                 const QStringList& integers)
        : m_db(db)
    {
        QStringList marks;
        for (const QString& c : columns) {
            m_integer << integers.contains(c);
            marks << QStringLiteral("?");
        }
        const QString sql =
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &m_statement, nullptr) !=
            SQLITE_OK) {
            throw sqliteError(db);
        }
    }
    ~SqliteWriter() override { sqlite3_finalize(m_statement); }
    void add(const TableRow& row) override
    {
        for (int i = 0; i < m_integer.size(); ++i) {
            const QByteArray& v = row.at(i);
            if (v.isNull()) {
                sqlite3_bind_null(m_statement, i + 1);
            } else if (m_integer.at(i)) {
                sqlite3_bind_int64(m_statement, i + 1, v.toLongLong());
            } else {
                sqlite3_bind_text(m_statement, i + 1, v.constData(), int(v.size()),
                                  SQLITE_TRANSIENT);
            }
        }
        const int rc = sqlite3_step(m_statement);
        // Readies the statement for the next row, also after a failure; the step's error stays
        // readable on the connection for sqliteError.
        sqlite3_reset(m_statement);
        if (rc != SQLITE_DONE) {
            throw sqliteError(m_db);
        }
    }
    void finish() override {}

private:
    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
    QList<bool> m_integer;
};

} // namespace

TableReader::TableReader(const QSqlDatabase& db, const QString& select, int columns)
{
    if (engineOf(db) == Engine::SQLite) {
        m_impl = std::make_unique<SqliteReader>(rawdb::sqlite(db), select, columns);
    } else {
        m_impl = tablestream::postgresReader(db, select, columns);
    }
}

// Defined here, where Impl is complete, as unique_ptr needs it to delete the object.
TableReader::~TableReader() = default;

bool TableReader::next(TableRow& row)
{
    return m_impl->next(row);
}

bool TableReader::next(QList<qint64>& row)
{
    return m_impl->next(row);
}

TableWriter::TableWriter(const QSqlDatabase& db, const QString& table, const QStringList& columns,
                         const QStringList& integers)
{
    if (engineOf(db) == Engine::SQLite) {
        m_impl = std::make_unique<SqliteWriter>(rawdb::sqlite(db), table, columns, integers);
    } else {
        m_impl = tablestream::postgresWriter(db, table, columns);
    }
}

TableWriter::~TableWriter() = default;

void TableWriter::add(const TableRow& row)
{
    m_impl->add(row);
}

void TableWriter::finish()
{
    m_impl->finish();
}

} // namespace qmk
