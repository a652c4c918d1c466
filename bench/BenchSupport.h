#pragma once
// What the benchmarks share: a private store and folder, fresh copies of the empty database, and
// a collection server running in the benchmark's own process.

#include "retriever/TRetriever.h"

#include <QByteArray>
#include <QString>

namespace qmk::bench {

// Runs the registered benchmarks with the QMK_* stores in a temporary folder, where the servers'
// certificate authority is made first (their agent port takes TLS as well).
int benchMain(int argc, char** argv);

// A fresh copy of the empty print database in the temporary folder.
QString freshDatabase(const QString& name);
// The largest rowid of tblPrintingData (either engine): the number of rows, since rows are only
// appended here.
qint64 lastRow(const QString& databasePath);

// A private PostgreSQL server for the run, started the way the tests start theirs but with
// durable commits (fsync on), and a new print database on it (a DatabasePath value).
QString freshPostgresDatabase();
// The server's socket folder (started at the first call), or QMK_BENCH_PG_SOCKET's when set: a
// running server of superuser "qmk" (bench/pg_bench_server.sh), which the run does not stop.
const QString& postgresSocketDir();
// The 18-digit time stamp n milliseconds after 2026-01-01 00:00.
QByteArray stampAt(qint64 ms);

// This computer enrolled with the server (the first time it is asked), or its certificate put
// aside so that delivery is plain again.
void useEnrolment(const class BenchServer& server, bool on);

// A TRetriever on a database (a fresh SQLite copy unless given) and ports of its own; agents are
// set up to reach it.
class BenchServer {
public:
    // prepareSql, when given, runs on the fresh SQLite database before the server starts.
    explicit BenchServer(const QString& databasePath = freshDatabase("server.mdb"),
                         const char* prepareSql = nullptr);
    ~BenchServer();
    quint16 agentPort() const { return m_service.agentPort(); }
    // Takes the console lock, and so waits for the agent sessions ahead of it, until the rows are
    // all there; false when they are not within ten minutes. Unlike looking at the database,
    // this costs the server nothing while it works.
    bool waitForRowsByLock(qint64 rows) const;
    // Looks every pollMs (each look opens a connection of its own, so a short interval takes
    // time from the server); false when the rows did not all arrive within ten minutes.
    bool waitForRows(qint64 rows, int pollMs = 20) const;

private:
    QString m_path;
    retriever::TRetriever m_service;
};

} // namespace qmk::bench
