// Collection server throughput against a plain SQLite program doing the same statements with the
// same durability, in the same run on the same disk.
//
//   BM_BareRecords/sync/totals one record per transaction, bare sqlite3 (sync: 1 NORMAL, 2 FULL;
//                              totals: 1 with the month totals' triggers in the file)
//   BM_SessionStream/n/keys    one agent connection streaming n records into a TRetriever
//                              (keys: 0 with the indexes by user and printer alone, as before
//                              the indexes by key and time, 1 as delivered)
//   BM_BareOpenAndRecord       open a connection, one record transaction, close (bare sqlite3)
//   BM_ParallelAgents          8 agents at once, one record per connection, into a TRetriever
//   BM_BareConnections         a loopback connection per record, a thread per connection, the
//                              reply awaited, no database: the floor of one record a connection
//   BM_AgentConnections/n/big  n agents at once, each connection one record that the agent waits
//                              to see acknowledged, as qmkAgent does (n = 1: one after another);
//                              big = 1 on a copy of the large sample QMK_BENCH_LARGE (a file
//                              under /work/samples), beside BM_BareRecordsLarge on another copy
//
// The same on PostgreSQL (a private server with durable commits), against a bare libpq loop:
//   BM_BarePgRecords           one record per transaction: the server's write lock, find user,
//                              find printer, insert (the resend kept out by the unique index)
//   BM_SessionStreamPg         one agent connection streaming records into a TRetriever
//   BM_PgServers/n/streams     n qmkRetriever processes on one database, `streams` agent
//                              connections streaming records (split between the servers), until
//                              all are in

#include "BenchSupport.h"
#include "OldIndexes.h"
#include "platform/Locations.h"
#include "platform/TcpSocket.h"

#include "shared/RecordDelivery.h"
#include "shared/TdmRegistryCtl.h"
#include "shared/db/PrintDatabase.h"
#include "shared/db/WriteLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <thread>

using namespace qmk;
using namespace qmk::retriever;
using namespace qmk::bench;

namespace {

QByteArray frame(int n)
{
    // A distinct, valid time stamp per record.
    QByteArray r = stampAt(n) + "   3   3   2";
    r += ("printer" + QByteArray::number(n % 5)).leftJustified(64, ' ');
    r += ("user" + QByteArray::number(n % 20)).leftJustified(32, ' ');
    r += QByteArray("PC").leftJustified(32, ' ');
    return '\x02' + r + '\x03';
}

// The statements of one record, as the server runs them, on a bare sqlite3 connection.
class BareWriter {
public:
    BareWriter(const QString& path, int synchronous, bool totals = true)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(m_db, 30000);
        if (!totals) {
            // The plain table, as before the month totals: their triggers are not run.
            sqlite3_exec(m_db,
                         "DROP TRIGGER trgPrintingDataTotalsInsert;"
                         " DROP TRIGGER trgPrintingDataTotalsDelete",
                         nullptr, nullptr, nullptr);
        }
        sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        const QByteArray sync = "PRAGMA synchronous=" + QByteArray::number(synchronous);
        sqlite3_exec(m_db, sync.constData(), nullptr, nullptr, nullptr);
        prepare(&m_findUser, "SELECT UserID FROM tblUserInfo WHERE UserName = ?1");
        prepare(&m_findPrinter, "SELECT PrinterID FROM tblPrintingMachineInfo WHERE "
                                "PrinterName = ?1");
        prepare(&m_findData, "SELECT 1 FROM tblPrintingData WHERE dbDateTime = ?1 AND +UserID = 1"
                             " AND +PrinterID = 1 AND ComputerName = 'PC' AND DocumentPages = 3"
                             " AND SidesOfPaper = 3 AND SheetsOfPaper = 2 LIMIT 1");
        prepare(&m_addData, "INSERT INTO tblPrintingData (UserID, PrinterID, ComputerName,"
                            " DocumentPages, SidesOfPaper, SheetsOfPaper, dbDateTime)"
                            " VALUES (1, 1, 'PC', 3, 3, 2, ?1)");
    }
    ~BareWriter()
    {
        for (sqlite3_stmt* st : {m_findUser, m_findPrinter, m_findData, m_addData}) {
            sqlite3_finalize(st);
        }
        sqlite3_close(m_db);
    }
    void record(int n)
    {
        const QByteArray stamp = "2026-01-01T00:00:" + QByteArray::number(n);
        sqlite3_exec(m_db, "BEGIN IMMEDIATE TRANSACTION", nullptr, nullptr, nullptr);
        run(m_findUser, "user");
        run(m_findPrinter, "printer");
        run(m_findData, stamp);
        run(m_addData, stamp);
        sqlite3_exec(m_db, "COMMIT TRANSACTION", nullptr, nullptr, nullptr);
    }

private:
    void prepare(sqlite3_stmt** st, const char* sql)
    {
        sqlite3_prepare_v2(m_db, sql, -1, st, nullptr);
    }
    static void run(sqlite3_stmt* st, const QByteArray& text)
    {
        sqlite3_bind_text(st, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW) {
        }
        sqlite3_reset(st);
    }
    sqlite3* m_db = nullptr;
    sqlite3_stmt *m_findUser = nullptr, *m_findPrinter = nullptr, *m_findData = nullptr,
                 *m_addData = nullptr;
};

void BM_BareRecords(benchmark::State& state)
{
    const QString path = freshDatabase("bare.mdb");
    BareWriter writer(path, int(state.range(0)), state.range(1) != 0);
    int n = 0;
    for (auto _ : state) {
        writer.record(n++);
    }
    state.SetItemsProcessed(n);
}
// As many records as the stream below, so that both write into a table of the same size.
// Second argument 1: with the month totals kept by the database's triggers, as the server's file.
BENCHMARK(BM_BareRecords)
    ->ArgNames({"sync", "totals"})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(100000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
// The same for the short stream, when the disk is slow.
BENCHMARK(BM_BareRecords)
    ->ArgNames({"sync", "totals"})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Iterations(5000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// A copy of the large sample (QMK_BENCH_LARGE) in the run's folder; empty when none is named.
QString largeCopy(const QString& name)
{
    const QString large = qEnvironmentVariable("QMK_BENCH_LARGE");
    if (large.isEmpty()) {
        return {};
    }
    const QString path = QFileInfo(large).absolutePath() + "/" + name;
    QFile::remove(path);
    QFile::remove(path + "-wal");
    QFile::remove(path + "-shm");
    return QFile::copy(large, path) ? path : QString();
}

void BM_BareRecordsLarge(benchmark::State& state)
{
    const QString path = largeCopy("bench-bare.mdb");
    if (path.isEmpty()) {
        state.SkipWithError("QMK_BENCH_LARGE names no sample");
        return;
    }
    {
        // Brought to the server's schema version first, as the server would.
        const PrintDatabase upgrade(QStringLiteral("upgrade"), path);
    }
    {
        BareWriter writer(path, 2);
        int n = 0;
        for (auto _ : state) {
            writer.record(n++);
        }
        state.SetItemsProcessed(n);
    }
    QFile::remove(path);
}
BENCHMARK(BM_BareRecordsLarge)->Iterations(5000)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BareOpenAndRecord(benchmark::State& state)
{
    const QString path = freshDatabase("bare.mdb");
    sqlite3* keepOpen = nullptr; // the server's program-wide connection
    sqlite3_open(path.toUtf8().constData(), &keepOpen);
    int n = 0;
    for (auto _ : state) {
        BareWriter writer(path, 2);
        writer.record(n++);
    }
    sqlite3_close(keepOpen);
    state.SetItemsProcessed(n);
}
BENCHMARK(BM_BareOpenAndRecord)->MinTime(3.0)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The server's statements of one record on a bare libpq connection, prepared once.
class BarePgWriter {
public:
    explicit BarePgWriter(const QString& target) : m_conn(PQconnectdb(target.toUtf8().constData()))
    {
        exec("SET synchronous_commit = on");
        prepare("lock",
                "SELECT pg_advisory_xact_lock_shared(" + QByteArray::number(kWriteLockKey) + ")");
        prepare("user", "SELECT UserID FROM tblUserInfo WHERE UserName = $1");
        prepare("printer", "SELECT PrinterID FROM tblPrintingMachineInfo WHERE PrinterName = $1");
        prepare("add", "INSERT INTO tblPrintingData (UserID, PrinterID, ComputerName,"
                       " DocumentPages, SidesOfPaper, SheetsOfPaper, dbDateTime) VALUES (1, 1,"
                       " 'PC', 3, 3, 2, $1) ON CONFLICT DO NOTHING");
        exec("INSERT INTO tblUserInfo (UserID, UserName) VALUES (1, 'user')");
        exec("INSERT INTO tblPrintingMachineInfo (PrinterID, PrinterName) VALUES (1, 'printer')");
    }
    ~BarePgWriter() { PQfinish(m_conn); }
    bool record(int n)
    {
        const QByteArray stamp = "2026-01-01T00:00:" + QByteArray::number(n);
        exec("BEGIN");
        run("lock", nullptr);
        run("user", "user");
        run("printer", "printer");
        run("add", stamp.constData());
        return exec("COMMIT");
    }

private:
    bool exec(const char* sql)
    {
        PGresult* r = PQexec(m_conn, sql);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        return ok;
    }
    void prepare(const char* name, const QByteArray& sql)
    {
        PQclear(PQprepare(m_conn, name, sql.constData(), sql.contains("$1") ? 1 : 0, nullptr));
    }
    void run(const char* name, const char* value)
    {
        PQclear(PQexecPrepared(m_conn, name, value ? 1 : 0, &value, nullptr, nullptr, 0));
    }
    PGconn* m_conn;
};

void BM_BarePgRecords(benchmark::State& state)
{
    BarePgWriter writer(freshPostgresDatabase());
    int n = 0;
    for (auto _ : state) {
        if (!writer.record(n++)) {
            state.SkipWithError("commit failed");
        }
    }
    state.SetItemsProcessed(n);
}
BENCHMARK(BM_BarePgRecords)->Iterations(5000)->Unit(benchmark::kMicrosecond)->UseRealTime();

void send(quint16 port, const QByteArray& bytes)
{
    QString error;
    auto s = TcpSocket::connect(QStringLiteral("127.0.0.1"), port, &error);
    if (s) {
        s->sendAll(bytes);
    }
}

void sessionStream(benchmark::State& state, bool postgresql)
{
    const int records = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        BenchServer server(postgresql ? freshPostgresDatabase() : freshDatabase("server.mdb"),
                           !postgresql && state.range(1) == 0 ? kWithoutKeyTimeIndexes : nullptr);
        QByteArray stream;
        for (int i = 0; i < records; ++i) {
            stream += frame(i);
        }
        state.ResumeTiming();
        send(server.agentPort(), stream);
        // On PostgreSQL a reader holds off no writer, while the console lock would stop every
        // write for its turn.
        if (!(postgresql ? server.waitForRows(records, 50) : server.waitForRowsByLock(records))) {
            state.SkipWithError("records missing");
        }
    }
    state.SetItemsProcessed(state.iterations() * records);
}

void BM_SessionStream(benchmark::State& state)
{
    sessionStream(state, false);
}
BENCHMARK(BM_SessionStream)
    ->ArgNames({"records", "keys"})
    ->Args({5000, 0})
    ->Args({5000, 1})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SessionStreamPg(benchmark::State& state)
{
    sessionStream(state, true);
}
BENCHMARK(BM_SessionStreamPg)
    ->Arg(5000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A qmkRetriever process with stores and a run folder of its own in folder, on database.
class RetrieverProcess {
public:
    RetrieverProcess(const QString& folder, const QString& database, quint16 port) : m_port(port)
    {
        QDir().mkpath(folder + "/run");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(Locations::kMachineStoreVar), folder + "/machine.db");
        env.insert(QString::fromLatin1(Locations::kUserStoreVar), folder + "/user.db");
        env.insert(QString::fromLatin1(Locations::kRunDirVar), folder + "/run");
        const QByteArray saved[] = {qgetenv(Locations::kMachineStoreVar),
                                    qgetenv(Locations::kUserStoreVar)};
        qputenv(Locations::kMachineStoreVar, (folder + "/machine.db").toUtf8());
        qputenv(Locations::kUserStoreVar, (folder + "/user.db").toUtf8());
        {
            const TdmRegistryCtl reg;
            reg.write(settings::DatabasePath, database);
            reg.write(settings::PortNumber, port);
            reg.write(settings::PortNumberConsole, port + 1);
            reg.write(settings::IPAddress, "127.0.0.1");
            reg.write(settings::TempDir, folder);
            reg.write(settings::Mode, 0);
        }
        qputenv(Locations::kMachineStoreVar, saved[0]);
        qputenv(Locations::kUserStoreVar, saved[1]);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(QMK_BIN_DIR "/qmkRetriever"), {"/SILENT"});
        m_process.waitForStarted();
        for (int i = 0; i < 100; ++i) {
            QString error;
            if (TcpSocket::connect("127.0.0.1", port, &error)) {
                break;
            }
            QThread::msleep(50);
        }
    }
    ~RetrieverProcess()
    {
        m_process.terminate();
        m_process.waitForFinished(10000);
    }
    quint16 port() const { return m_port; }

private:
    quint16 m_port;
    QProcess m_process;
};

void BM_PgServers(benchmark::State& state)
{
    const int servers = int(state.range(0));
    const int streamCount = int(state.range(1));
    const int perStream = 20000;
    for (auto _ : state) {
        state.PauseTiming();
        const QString database = freshPostgresDatabase();
        const QString root = QDir::tempPath() + "/qmk-bench-servers-" +
                             QString::number(QCoreApplication::applicationPid());
        std::vector<std::unique_ptr<RetrieverProcess>> running;
        for (int i = 0; i < servers; ++i) {
            running.push_back(std::make_unique<RetrieverProcess>(
                root + "/" + QString::number(i), database,
                quint16(0x5000 + QCoreApplication::applicationPid() % 4000 + 2 * i)));
        }
        std::vector<QByteArray> streams(static_cast<size_t>(streamCount));
        for (int i = 0; i < streamCount * perStream; ++i) {
            streams[size_t(i % streamCount)] += frame(i);
        }
        state.ResumeTiming();
        std::vector<std::thread> threads;
        for (int s = 0; s < streamCount; ++s) {
            threads.emplace_back(
                [&, s] { send(running.at(size_t(s % servers))->port(), streams[size_t(s)]); });
        }
        for (auto& t : threads) {
            t.join();
        }
        bool complete = false;
        for (int waited = 0; waited < 600000 && !complete; waited += 10) {
            complete = lastRow(database) >= streamCount * perStream;
            if (!complete) {
                QThread::msleep(10);
            }
        }
        state.PauseTiming();
        if (!complete) {
            state.SkipWithError("records missing");
        }
        running.clear();
        QDir(root).removeRecursively();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * streamCount * perStream);
}
BENCHMARK(BM_PgServers)
    ->ArgNames({"servers", "streams"})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Args({2, 2})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One connection, one record, its acknowledgement awaited: what qmkAgent does.
bool deliverOne(quint16 port, int n)
{
    QString error;
    auto s = TcpSocket::connect(QStringLiteral("127.0.0.1"), port, &error);
    return s && deliverFrames(*s, {frame(n)}, 30000, nullptr);
}

// The floor of one record per connection: a loopback connection per message, served on a thread
// of its own as the server serves it, the reply read before the next; no database.
void BM_BareConnections(benchmark::State& state)
{
    QString error;
    auto listener = TcpSocket::listen(QStringLiteral("127.0.0.1"), 0, &error);
    if (!listener) {
        state.SkipWithError("cannot listen");
        return;
    }
    const quint16 port = listener->localPort();
    std::atomic<bool> stop{false};
    std::thread acceptor([&] {
        while (!stop) {
            TcpSocket c = listener->accept();
            if (!c.isOpen()) {
                continue;
            }
            std::thread session([&c] {
                char buffer[1000];
                while (c.receive(buffer, sizeof buffer) > 0) {
                }
                c.sendAll("ACK 1\n");
            });
            session.join();
        }
    });
    int n = 0;
    for (auto _ : state) {
        if (!deliverOne(port, n++)) {
            state.SkipWithError("no reply");
        }
    }
    stop = true;
    deliverOne(port, n); // wakes the acceptor
    acceptor.join();
    state.SetItemsProcessed(n);
}
BENCHMARK(BM_BareConnections)->Iterations(4000)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_AgentConnections(benchmark::State& state)
{
    const int clients = int(state.range(0));
    const int perClient = 4000 / clients;
    const bool large = state.range(1) != 0;
    const QString path = large ? largeCopy("bench-server.mdb") : freshDatabase("server.mdb");
    if (path.isEmpty()) {
        state.SkipWithError("QMK_BENCH_LARGE names no sample");
        return;
    }
    std::atomic<int> failed{0};
    {
        BenchServer server(path);
        for (auto _ : state) {
            std::vector<std::thread> threads;
            for (int c = 0; c < clients; ++c) {
                threads.emplace_back([&, c] {
                    for (int i = 0; i < perClient; ++i) {
                        failed += deliverOne(server.agentPort(), c * perClient + i) ? 0 : 1;
                    }
                });
            }
            for (auto& t : threads) {
                t.join();
            }
        }
    }
    if (failed > 0) {
        state.SkipWithError("records not acknowledged");
    }
    if (large) {
        QFile::remove(path);
    }
    state.SetItemsProcessed(state.iterations() * clients * perClient);
}
BENCHMARK(BM_AgentConnections)
    ->ArgNames({"agents", "big"})
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ParallelAgents(benchmark::State& state)
{
    const int perClient = 500;
    const int clients = 8;
    for (auto _ : state) {
        state.PauseTiming();
        BenchServer server;
        state.ResumeTiming();
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&, c] {
                for (int i = 0; i < perClient; ++i) {
                    send(server.agentPort(), frame(c * perClient + i));
                }
            });
        }
        for (auto& t : threads) {
            t.join();
        }
        if (!server.waitForRowsByLock(clients * perClient)) {
            state.SkipWithError("records missing");
        }
    }
    state.SetItemsProcessed(state.iterations() * clients * perClient);
}
BENCHMARK(BM_ParallelAgents)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return qmk::bench::benchMain(argc, argv);
}
