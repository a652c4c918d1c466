// qmkmigrate's copy of a sample database (QMK_BENCH_DATABASE, a SQLite file) into PostgreSQL,
// against PostgreSQL's own COPY of the same rows, in the same run on the same server:
//
//   BM_Migrate          migratePrintDatabase into a database without tables: the schema, the
//                       rows, the indexes, the totals, the check against the source
//   BM_Copy/indexed     COPY of the print data rows (text prepared beforehand) in one
//                       transaction: 0 into a bare table of the same columns, 1 into
//                       tblPrintingData of the schema file (its indexes, no totals yet)

#include "BenchSupport.h"
#include "PostgresServer.h"
#include "SampleDatabase.h"
#include "shared/db/Connection.h"
#include "shared/db/DatabaseError.h"
#include "shared/db/Migration.h"

#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

using namespace qmk;
using namespace qmk::bench;

namespace {

QString emptyPostgresDatabase(const QString& name)
{
    test::postgresAdmin(postgresSocketDir(),
                        QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
    test::postgresAdmin(postgresSocketDir(), QStringLiteral("CREATE DATABASE %1").arg(name));
    return test::postgresTarget(postgresSocketDir(), name);
}

void BM_Migrate(benchmark::State& state)
{
    const QString source = sampleDatabase();
    for (auto _ : state) {
        state.PauseTiming();
        const QString target = emptyPostgresDatabase("migrated");
        state.ResumeTiming();
        try {
            const MigrationResult r = migratePrintDatabase(source, target, false, {});
            state.counters["records"] = double(r.records);
        } catch (const DatabaseError& e) {
            state.SkipWithError(e.what());
        }
    }
}
BENCHMARK(BM_Migrate)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The print data of the sample in COPY's text form, in a file, one record per line, those the
// same in every column once (as the copy leaves them).
QString copyText()
{
    static const QString path = [] {
        const QString out = QDir::tempPath() + "/qmk-bench-copy.tsv";
        QFile file(out);
        file.open(QIODevice::WriteOnly);
        sqlite3* db = nullptr;
        sqlite3_open_v2(sampleDatabase().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT MIN(rowid), UserID, PrinterID, ComputerName, DocumentPages,"
                           " SidesOfPaper, SheetsOfPaper, dbDateTime FROM tblPrintingData GROUP BY"
                           " dbDateTime, UserID, PrinterID, ComputerName, DocumentPages,"
                           " SidesOfPaper, SheetsOfPaper",
                           -1, &st, nullptr);
        QByteArray chunk;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int i = 0; i < 8; ++i) {
                chunk += reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                chunk += i < 7 ? '\t' : '\n';
            }
            if (chunk.size() > (1 << 20)) {
                file.write(chunk);
                chunk.clear();
            }
        }
        file.write(chunk);
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }();
    return path;
}

bool exec(PGconn* conn, const QByteArray& sql)
{
    PGresult* r = PQexec(conn, sql.constData());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_COPY_IN;
    PQclear(r);
    return ok;
}

void BM_Copy(benchmark::State& state)
{
    const QString text = copyText();
    const bool indexed = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString target = emptyPostgresDatabase("copied");
        PGconn* conn = PQconnectdb(target.toUtf8().constData());
        exec(conn, "CREATE EXTENSION IF NOT EXISTS citext");
        if (indexed) {
            PQclear(PQexec(conn, postgreSqlSchema()));
        } else {
            exec(conn, "CREATE TABLE tblPrintingData (UserID INTEGER NOT NULL, PrinterID INTEGER"
                       " NOT NULL, ComputerName CITEXT NOT NULL, DocumentPages INTEGER NOT NULL,"
                       " SidesOfPaper INTEGER NOT NULL, SheetsOfPaper INTEGER NOT NULL,"
                       " dbDateTime TEXT COLLATE \"C\" NOT NULL, rowid BIGINT NOT NULL)");
        }
        QFile file(text);
        file.open(QIODevice::ReadOnly);
        state.ResumeTiming();
        exec(conn, "BEGIN");
        exec(conn, "COPY tblPrintingData (rowid, UserID, PrinterID, ComputerName, DocumentPages,"
                   " SidesOfPaper, SheetsOfPaper, dbDateTime) FROM STDIN");
        while (!file.atEnd()) {
            const QByteArray chunk = file.read(1 << 20);
            PQputCopyData(conn, chunk.constData(), int(chunk.size()));
        }
        PQputCopyEnd(conn, nullptr);
        bool ok = true;
        while (PGresult* r = PQgetResult(conn)) {
            ok = ok && PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
        }
        ok = ok && exec(conn, "COMMIT");
        if (!ok) {
            state.SkipWithError(PQerrorMessage(conn));
        }
        PQfinish(conn);
    }
}
BENCHMARK(BM_Copy)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return qmk::bench::benchMain(argc, argv);
}
