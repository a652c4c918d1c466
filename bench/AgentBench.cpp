// The agent as the client sees it, against an in-process collection server:
//   BM_AgentToRow/tls  one qmkAgent run, from its start to its record committed (tls: 1 enrolled,
//                      the run's connection over TLS with a full handshake)
//   BM_AgentBurst      50 agent runs started back to back (they queue on the agent lock)

#include "BenchSupport.h"

#include <QProcess>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

using namespace qmk;
using namespace qmk::bench;

namespace {

QStringList stampWords(int n)
{
    return {QString::fromLatin1(stampAt(qint64(n) * 1000)), "2", "2", "1", "Bench", "Printer"};
}

void BM_AgentToRow(benchmark::State& state)
{
    BenchServer server;
    useEnrolment(server, state.range(0) == 1);
    int n = 0;
    for (auto _ : state) {
        ++n;
        QProcess agent;
        agent.start(QStringLiteral(QMK_BIN_DIR "/qmkAgent"), stampWords(n));
        if (!server.waitForRows(n, 1)) {
            state.SkipWithError("record missing");
            break;
        }
        state.PauseTiming();
        agent.waitForFinished();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AgentToRow)
    ->ArgName("tls")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_AgentBurst(benchmark::State& state)
{
    const int burst = 50;
    for (auto _ : state) {
        state.PauseTiming();
        BenchServer server;
        std::vector<std::unique_ptr<QProcess>> agents;
        state.ResumeTiming();
        for (int i = 0; i < burst; ++i) {
            agents.push_back(std::make_unique<QProcess>());
            agents.back()->start(QStringLiteral(QMK_BIN_DIR "/qmkAgent"), stampWords(i + 1));
        }
        for (auto& a : agents) {
            a->waitForFinished();
        }
        if (!server.waitForRows(burst)) {
            state.SkipWithError("records missing");
        }
    }
    state.SetItemsProcessed(state.iterations() * burst);
}
BENCHMARK(BM_AgentBurst)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return qmk::bench::benchMain(argc, argv);
}
