#include "shared/db/RawQuery.h"

#include "shared/db/DatabaseTarget.h"
#include "shared/db/RawHandle.h"

#include <QList>
#include <charconv>
#include <cstdlib>
#include <dlfcn.h>

namespace qmk {

class RawQuery::Impl {
public:
    virtual ~Impl() = default;
    virtual void bind(const QString& name, const QVariant& value) = 0;
    virtual void exec() = 0;
    virtual bool next() = 0;
    virtual bool isNull(int column) const = 0;
    virtual QByteArrayView text(int column) const = 0;
    virtual qint64 integer(int column) const = 0;
    virtual double real(int column) const = 0;
    virtual QVariant value(int column) const = 0;
};

namespace {

bool isInteger(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

class SqliteQuery : public RawQuery::Impl {
public:
    SqliteQuery(sqlite3* db, const QString& statement) : m_db(db)
    {
        const QByteArray text = statement.toUtf8();
        if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_statement, nullptr) !=
            SQLITE_OK) {
            throw rawdb::sqliteError(db);
        }
    }
    ~SqliteQuery() override { sqlite3_finalize(m_statement); }

    void bind(const QString& name, const QVariant& value) override
    {
        sqlite3_reset(m_statement); // a statement run before takes new values for its next run
        const int i = sqlite3_bind_parameter_index(m_statement, name.toUtf8().constData());
        if (i == 0) {
            throw DatabaseError(QStringLiteral("the statement has no parameter %1").arg(name));
        }
        int rc;
        if (value.isNull()) {
            rc = sqlite3_bind_null(m_statement, i);
        } else if (isInteger(value)) {
            rc = sqlite3_bind_int64(m_statement, i, value.toLongLong());
        } else if (value.typeId() == QMetaType::Double) {
            rc = sqlite3_bind_double(m_statement, i, value.toDouble());
        } else {
            const QByteArray text = value.toString().toUtf8();
            rc = sqlite3_bind_text(m_statement, i, text.constData(), int(text.size()),
                                   SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK) {
            throw rawdb::sqliteError(m_db);
        }
    }
    void exec() override
    {
        sqlite3_reset(m_statement);
        m_pending = step();
        m_first = true;
    }
    bool next() override
    {
        if (m_first) {
            m_first = false;
            return m_pending;
        }
        return m_pending && (m_pending = step());
    }
    bool isNull(int column) const override
    {
        return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
    }
    QByteArrayView text(int column) const override
    {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
        return QByteArrayView(p, p ? sqlite3_column_bytes(m_statement, column) : 0);
    }
    qint64 integer(int column) const override { return sqlite3_column_int64(m_statement, column); }
    double real(int column) const override { return sqlite3_column_double(m_statement, column); }
    QVariant value(int column) const override
    {
        switch (sqlite3_column_type(m_statement, column)) {
        case SQLITE_NULL:
            return {};
        case SQLITE_INTEGER:
            return integer(column);
        case SQLITE_FLOAT:
            return real(column);
        default:
            return QString::fromUtf8(text(column));
        }
    }

private:
    bool step()
    {
        const int rc = sqlite3_step(m_statement);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc != SQLITE_DONE) {
            throw rawdb::sqliteError(m_db);
        }
        return false;
    }

    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
    bool m_pending = false; // the last step gave a row
    bool m_first = false;   // that row is not yet moved to
};

// The statement with each ":name" as "$n" (a name used twice gets one number), in order of first
// use into names; quoted text, quoted names and "::" casts are left as they are.
QByteArray positional(const QString& statement, QStringList& names)
{
    QString out;
    out.reserve(statement.size());
    for (qsizetype i = 0; i < statement.size(); ++i) {
        const QChar c = statement[i];
        if (c == u'\'' || c == u'"') {
            const qsizetype end = statement.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? statement.size() : end + 1;
            out += QStringView(statement).mid(i, stop - i);
            i = stop - 1;
            continue;
        }
        const bool starts = c == u':' && i + 1 < statement.size() &&
                            (statement[i + 1].isLetter() || statement[i + 1] == u'_') &&
                            (i == 0 || statement[i - 1] != u':');
        if (!starts) {
            out += c;
            continue;
        }
        qsizetype end = i + 1;
        while (end < statement.size() &&
               (statement[end].isLetterOrNumber() || statement[end] == u'_')) {
            ++end;
        }
        const QString name = statement.mid(i, end - i);
        qsizetype n = names.indexOf(name);
        if (n < 0) {
            n = names.size();
            names << name;
        }
        out += u'$' + QString::number(n + 1);
        i = end - 1;
    }
    return out.toUtf8();
}

// libpq's functions, looked up at the first PostgreSQL query instead of linked: the programs that
// read through this module (the console, qmkreport, the web view) then start without loading
// libpq and what it needs (some milliseconds at each start) on a SQLite file, and on PostgreSQL
// Qt's driver has loaded it already.
struct Libpq {
    decltype(&PQexecParams) execParams;
    decltype(&PQresultStatus) resultStatus;
    decltype(&PQresultErrorMessage) resultErrorMessage;
    decltype(&PQerrorMessage) errorMessage;
    decltype(&PQstatus) status;
    decltype(&PQntuples) ntuples;
    decltype(&PQgetisnull) getisnull;
    decltype(&PQgetvalue) getvalue;
    decltype(&PQgetlength) getlength;
    decltype(&PQftype) ftype;
    decltype(&PQclear) clear;

    // Throws DatabaseError when libpq cannot be loaded.
    static const Libpq& get()
    {
        static const Libpq functions = load();
        if (!functions.clear) {
            throw DatabaseError(QStringLiteral("libpq cannot be loaded: %1")
                                    .arg(QString::fromLocal8Bit(dlerror())));
        }
        return functions;
    }

    DatabaseError error(PGconn* conn, const PGresult* result) const
    {
        return DatabaseError(
            QString::fromUtf8(result ? resultErrorMessage(result) : errorMessage(conn)).trimmed(),
            status(conn) != CONNECTION_OK);
    }

private:
    template <typename F> static void find(void* library, const char* name, F& function)
    {
        function = reinterpret_cast<F>(dlsym(library, name));
    }
    static Libpq load()
    {
        Libpq f{};
        void* library = dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            return f;
        }
        find(library, "PQexecParams", f.execParams);
        find(library, "PQresultStatus", f.resultStatus);
        find(library, "PQresultErrorMessage", f.resultErrorMessage);
        find(library, "PQerrorMessage", f.errorMessage);
        find(library, "PQstatus", f.status);
        find(library, "PQntuples", f.ntuples);
        find(library, "PQgetisnull", f.getisnull);
        find(library, "PQgetvalue", f.getvalue);
        find(library, "PQgetlength", f.getlength);
        find(library, "PQftype", f.ftype);
        find(library, "PQclear", f.clear);
        const bool complete = f.execParams && f.resultStatus && f.resultErrorMessage &&
                              f.errorMessage && f.status && f.ntuples && f.getisnull &&
                              f.getvalue && f.getlength && f.ftype && f.clear;
        return complete ? f : Libpq{};
    }
};

// PostgreSQL's type numbers of the columns read as numbers.
constexpr Oid kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701, kNumeric = 1700;

class PostgresQuery : public RawQuery::Impl {
public:
    PostgresQuery(PGconn* conn, const QString& statement)
        : m_conn(conn), m_text(positional(statement, m_names)), m_values(m_names.size())
    {}
    ~PostgresQuery() override { m_pq.clear(m_result); }

    void bind(const QString& name, const QVariant& value) override
    {
        const qsizetype i = m_names.indexOf(name);
        if (i < 0) {
            throw DatabaseError(QStringLiteral("the statement has no parameter %1").arg(name));
        }
        if (value.isNull()) {
            m_values[i] = QByteArray();
        } else if (value.typeId() == QMetaType::Double) {
            m_values[i] = QByteArray::number(value.toDouble(), 'g', 17);
        } else {
            m_values[i] = isInteger(value) ? QByteArray::number(value.toLongLong())
                                           : value.toString().toUtf8();
        }
    }
    void exec() override
    {
        QList<const char*> values;
        QList<int> lengths;
        for (const QByteArray& v : m_values) {
            values << (v.isNull() ? nullptr : v.constData());
            lengths << int(v.size());
        }
        m_pq.clear(m_result);
        m_result = m_pq.execParams(m_conn, m_text.constData(), int(values.size()), nullptr,
                                   values.constData(), lengths.constData(), nullptr, 0);
        if (m_pq.resultStatus(m_result) != PGRES_TUPLES_OK) {
            const DatabaseError error = m_pq.error(m_conn, m_result);
            m_pq.clear(m_result);
            m_result = nullptr;
            throw error;
        }
        m_rows = m_pq.ntuples(m_result);
        m_row = -1;
    }
    bool next() override { return m_result && ++m_row < m_rows; }
    bool isNull(int column) const override { return m_pq.getisnull(m_result, m_row, column) != 0; }
    QByteArrayView text(int column) const override
    {
        return QByteArrayView(m_pq.getvalue(m_result, m_row, column),
                              m_pq.getlength(m_result, m_row, column));
    }
    qint64 integer(int column) const override
    {
        const QByteArrayView t = text(column);
        qint64 v = 0;
        std::from_chars(t.data(), t.data() + t.size(), v);
        return v;
    }
    double real(int column) const override
    {
        return std::strtod(m_pq.getvalue(m_result, m_row, column), nullptr);
    }
    QVariant value(int column) const override
    {
        if (isNull(column)) {
            return {};
        }
        switch (m_pq.ftype(m_result, column)) {
        case kInt2:
        case kInt4:
        case kInt8:
            return integer(column);
        case kFloat4:
        case kFloat8:
        case kNumeric:
            return real(column);
        default:
            return QString::fromUtf8(text(column));
        }
    }

private:
    const Libpq& m_pq = Libpq::get();
    PGconn* m_conn;
    QStringList m_names;
    QByteArray m_text;
    QList<QByteArray> m_values;
    PGresult* m_result = nullptr;
    int m_rows = 0;
    int m_row = -1;
};

} // namespace

RawQuery::RawQuery(const QSqlDatabase& db, const QString& statement)
{
    if (engineOf(db) == Engine::SQLite) {
        m_impl = std::make_unique<SqliteQuery>(rawdb::sqlite(db), statement);
    } else {
        m_impl = std::make_unique<PostgresQuery>(rawdb::postgres(db), statement);
    }
}

RawQuery::~RawQuery() = default;

void RawQuery::bindValue(const QString& name, const QVariant& value)
{
    m_impl->bind(name, value);
}

void RawQuery::exec()
{
    m_impl->exec();
}

bool RawQuery::next()
{
    return m_impl->next();
}

bool RawQuery::isNull(int column) const
{
    return m_impl->isNull(column);
}

QByteArrayView RawQuery::text(int column) const
{
    return m_impl->text(column);
}

qint64 RawQuery::integer(int column) const
{
    return m_impl->integer(column);
}

double RawQuery::real(int column) const
{
    return m_impl->real(column);
}

QVariant RawQuery::value(int column) const
{
    return m_impl->value(column);
}

} // namespace qmk
