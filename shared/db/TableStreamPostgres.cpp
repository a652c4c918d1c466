// Row streams on PostgreSQL: COPY in its text form, out of a query and into a table.
#include "shared/db/TableStreamImpl.h"

#include "shared/db/DatabaseError.h"
#include "shared/db/RawHandle.h"

#include <optional>

namespace qmk::tablestream {

namespace {

DatabaseError postgresError(PGconn* conn, const PGresult* result = nullptr)
{
    const char* message = result ? PQresultErrorMessage(result) : PQerrorMessage(conn);
    return DatabaseError(QString::fromUtf8(message).trimmed(), PQstatus(conn) != CONNECTION_OK);
}

// Every result left on the connection; throws the first error among them.
void drainResults(PGconn* conn)
{
    std::optional<DatabaseError> error;
    while (PGresult* r = PQgetResult(conn)) {
        const ExecStatusType status = PQresultStatus(r);
        if (!error && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            error = postgresError(conn, r);
        }
        PQclear(r);
    }
    if (error) {
        throw *error;
    }
}

// Starts a COPY; throws the server's error when it does not enter the state expected.
void startCopy(PGconn* conn, const QByteArray& sql, ExecStatusType expected)
{
    PGresult* r = PQexec(conn, sql.constData());
    const bool ok = PQresultStatus(r) == expected;
    DatabaseError error = postgresError(conn, r);
    PQclear(r);
    if (!ok) {
        drainResults(conn);
        throw error;
    }
}

// COPY's text form: fields split by tabs, \N for NULL, backslash escapes within a field.
void appendCopyField(QByteArray& out, const QByteArray& value)
{
    if (value.isNull()) {
        out += "\\N";
        return;
    }
    for (const char c : value) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
}

QByteArray copyField(const char* begin, const char* end)
{
    if (end - begin == 2 && begin[0] == '\\' && begin[1] == 'N') {
        return QByteArray();
    }
    QByteArray out(""); // empty, not null
    out.reserve(end - begin);
    for (const char* p = begin; p < end; ++p) {
        if (*p != '\\' || p + 1 == end) {
            out += *p;
            continue;
        }
        switch (*++p) {
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'v':
            out += '\v';
            break;
        default:
            out += *p;
        }
    }
    return out;
}

class PostgresReader : public TableReader::Impl {
public:
    using TableReader::Impl::next;
    PostgresReader(PGconn* conn, const QString& select, int columns)
        : m_conn(conn), m_columns(columns)
    {
        startCopy(conn, "COPY (" + select.toUtf8() + ") TO STDOUT", PGRES_COPY_OUT);
        m_open = true;
    }
    ~PostgresReader() override
    {
        if (!m_open) {
            return;
        }
        // Left before the end: ask the server to stop sending, and take what it still sends.
        if (PGcancel* cancel = PQgetCancel(m_conn)) {
            char message[256];
            PQcancel(cancel, message, sizeof message);
            PQfreeCancel(cancel);
        }
        char* buffer = nullptr;
        while (PQgetCopyData(m_conn, &buffer, 0) > 0) {
            PQfreemem(buffer);
        }
        while (PGresult* r = PQgetResult(m_conn)) {
            PQclear(r);
        }
    }
    bool next(TableRow& row) override
    {
        if (!m_open) {
            return false;
        }
        char* buffer = nullptr;
        const int n = PQgetCopyData(m_conn, &buffer, 0);
        if (n < 0) {
            m_open = false;
            if (n == -2) {
                throw postgresError(m_conn);
            }
            drainResults(m_conn);
            return false;
        }
        row.resize(m_columns);
        const char* p = buffer;
        const char* end = buffer + n;
        if (end > p && end[-1] == '\n') {
            --end;
        }
        for (int i = 0; i < m_columns; ++i) {
            const char* fieldEnd = p;
            while (fieldEnd < end && *fieldEnd != '\t') {
                ++fieldEnd;
            }
            row[i] = copyField(p, fieldEnd);
            p = fieldEnd + 1;
        }
        PQfreemem(buffer);
        return true;
    }

private:
    PGconn* m_conn;
    int m_columns;
    bool m_open = false;
};

class PostgresWriter : public TableWriter::Impl {
public:
    PostgresWriter(PGconn* conn, const QString& table, const QStringList& columns) : m_conn(conn)
    {
        startCopy(conn,
                  QStringLiteral("COPY %1 (%2) FROM STDIN")
                      .arg(table, columns.join(QStringLiteral(", ")))
                      .toUtf8(),
                  PGRES_COPY_IN);
        m_open = true;
        m_buffer.reserve(kChunk + 4096);
    }
    ~PostgresWriter() override
    {
        if (m_open) {
            PQputCopyEnd(m_conn, "abandoned");
            while (PGresult* r = PQgetResult(m_conn)) {
                PQclear(r);
            }
        }
    }
    void add(const TableRow& row) override
    {
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (i > 0) {
                m_buffer += '\t';
            }
            appendCopyField(m_buffer, row.at(i));
        }
        m_buffer += '\n';
        if (m_buffer.size() >= kChunk) {
            send();
        }
    }
    void finish() override
    {
        send();
        m_open = false;
        if (PQputCopyEnd(m_conn, nullptr) != 1) {
            throw postgresError(m_conn);
        }
        drainResults(m_conn);
    }

private:
    static constexpr qsizetype kChunk = 1 << 20;
    void send()
    {
        if (!m_buffer.isEmpty() &&
            PQputCopyData(m_conn, m_buffer.constData(), int(m_buffer.size())) != 1) {
            throw postgresError(m_conn);
        }
        m_buffer.clear();
    }
    PGconn* m_conn;
    QByteArray m_buffer;
    bool m_open = false;
};

} // namespace

std::unique_ptr<TableReader::Impl> postgresReader(const QSqlDatabase& db, const QString& select,
                                                  int columns)
{
    return std::make_unique<PostgresReader>(rawdb::postgres(db), select, columns);
}

std::unique_ptr<TableWriter::Impl> postgresWriter(const QSqlDatabase& db, const QString& table,
                                                  const QStringList& columns)
{
    return std::make_unique<PostgresWriter>(rawdb::postgres(db), table, columns);
}

} // namespace qmk::tablestream
