// The agent as the client sees it, against an in-process collection server:
//   BM_AgentToRow      one qmkAgent run, from its start to its record committed
//   BM_AgentBurst      50 agent runs started back to back (they queue on the agent lock)

#include "retriever/TRetriever.h"
#include "shared/TdmRegistryCtl.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <memory>
#include <sqlite3.h>
#include <vector>

using namespace qmk;

namespace
{

QTemporaryDir* g_dir = nullptr;

qint64 lastRow(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT max(rowid) FROM tblPrintingData", -1, &st, nullptr);
    const qint64 n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

class Server
{
public:
    Server()
    {
        m_path = g_dir->filePath("agent-bench.mdb");
        for (const char* suffix : {"", "-wal", "-shm"}) {
            QFile::remove(m_path + suffix);
        }
        QFile::copy(QStringLiteral(QMK_EMPTY_DATABASE), m_path);
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
        const TdmRegistryCtl reg;
        reg.WriteSettingString("DatabasePath", m_path);
        const int port = 0x6000 + int(QCoreApplication::applicationPid() % 4000);
        reg.WriteSettingInteger("PortNumber", port);
        reg.WriteSettingInteger("PortNumberConsole", port + 1);
        reg.WriteSettingString("IPAddress", "127.0.0.1");
        reg.WriteSettingString("TempDir", g_dir->path());
        reg.WriteSettingInteger("Mode", 0);
        m_service.ServiceStart();
    }
    ~Server() { m_service.ServiceStop(); }
    bool waitForRow(qint64 row) const
    {
        for (int i = 0; i < 60000; ++i) {
            if (lastRow(m_path) >= row) {
                return true;
            }
            QThread::usleep(500);
        }
        return false;
    }

private:
    QString m_path;
    TRetriever m_service;
};

QStringList stampWords(int n)
{
    // n seconds after 2026-01-01 00:00:00.
    const QDateTime t = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(n);
    return {t.toString("yyyyMMddHHmmss") + "0000", "2", "2", "1", "Bench", "Printer"};
}

void BM_AgentToRow(benchmark::State& state)
{
    Server server;
    int n = 0;
    for (auto _ : state) {
        ++n;
        QProcess agent;
        agent.start(QStringLiteral(QMK_BIN_DIR "/qmkAgent"), stampWords(n));
        if (!server.waitForRow(n)) {
            state.SkipWithError("record missing");
            break;
        }
        state.PauseTiming();
        agent.waitForFinished();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AgentToRow)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AgentBurst(benchmark::State& state)
{
    const int burst = 50;
    for (auto _ : state) {
        state.PauseTiming();
        Server server;
        std::vector<std::unique_ptr<QProcess>> agents;
        state.ResumeTiming();
        for (int i = 0; i < burst; ++i) {
            agents.push_back(std::make_unique<QProcess>());
            agents.back()->start(QStringLiteral(QMK_BIN_DIR "/qmkAgent"), stampWords(i + 1));
        }
        for (auto& a : agents) {
            a->waitForFinished();
        }
        if (!server.waitForRow(burst)) {
            state.SkipWithError("records missing");
        }
    }
    state.SetItemsProcessed(state.iterations() * burst);
}
BENCHMARK(BM_AgentBurst)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(QDir::tempPath() + "/qmk-agent-bench-XXXXXX");
    g_dir = &dir;
    qputenv("QMK_MACHINE_STORE", dir.filePath("machine.db").toUtf8());
    qputenv("QMK_USER_STORE", dir.filePath("user.db").toUtf8());
    qputenv("QMK_RUN_DIR", dir.filePath("run").toUtf8());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
