// Ingest over TLS against plain TCP, into an in-process collection server, with the senders' own
// delivery (frames, the end of sending, the acknowledgement), on the same disk in the same run:
//   BM_OneRecordPerConnection/tls  connections one after another, one record each, each waiting
//                                  for its acknowledgement as an agent run does (tls: 0 plain,
//                                  1 TLS with a full handshake each time, 2 TLS resuming the
//                                  last session, as the senders do)
//   BM_OneStream/tls               one connection of 20,000 records (tls: 0 plain, 2 TLS)
//   BM_EmptyDelivery/tls           a connection, its handshake and an acknowledgement of no
//                                  record (tls as above): what TLS costs a connection, without
//                                  the database

#include "BenchSupport.h"
#include "platform/TlsSession.h"
#include "platform/X509.h"
#include "shared/ClientEnrolment.h"
#include "shared/EnrolmentFiles.h"
#include "shared/RecordDelivery.h"

#include <QFile>
#include <benchmark/benchmark.h>

using namespace qmk;
using namespace qmk::bench;

namespace {

enum Mode { kPlain = 0, kFullHandshake = 1, kResumed = 2 };

QByteArray frame(qint64 n)
{
    QByteArray r = stampAt(n) + "   3   3   2";
    r += ("printer" + QByteArray::number(n % 5)).leftJustified(64, ' ');
    r += ("user" + QByteArray::number(n % 20)).leftJustified(32, ' ');
    r += ClientEnrolment::computerName().toLatin1().leftJustified(32, ' ');
    return '\x02' + r + '\x03';
}

// What the senders use, loaded once from this computer's enrolment, but never resuming: every
// connection makes a full handshake.
struct FullHandshake {
    std::shared_ptr<tls::ClientContext> context;
    QByteArray authority;
    FullHandshake()
    {
        const ClientEnrolment mine;
        QString error;
        const auto read = [&](const char* name) {
            return enrolment::readFile(mine.file(name), &error).value_or(QByteArray());
        };
        context = std::make_shared<tls::ClientContext>(
            tls::Credentials::make(read("client.crt"), read("client.key"), {}, &error), false);
        authority = read("ca.crt");
    }
};

// A connection to the server as the given mode makes it; an unopened socket on failure.
TcpSocket connectAs(Mode mode, quint16 port)
{
    QString error;
    if (mode != kFullHandshake) {
        auto s = connectToCollectionServer(&error);
        return s ? std::move(*s) : TcpSocket();
    }
    static const FullHandshake full;
    auto s = TcpSocket::connect("127.0.0.1", port, &error, delivery::kConnectTimeoutMs);
    // The server checked as the senders check it.
    if (!s || !tls::Session::connect(*s, *full.context, delivery::kConnectTimeoutMs, &error) ||
        x509::verify(s->tls()->peerCertificates().value(0), full.authority, x509::Purpose::Server,
                     QDateTime::currentDateTimeUtc())) {
        return TcpSocket();
    }
    return std::move(*s);
}

void BM_OneRecordPerConnection(benchmark::State& state)
{
    const auto mode = Mode(state.range(0));
    const int connections = 1000;
    qint64 n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BenchServer server;
        useEnrolment(server, mode != kPlain);
        state.ResumeTiming();
        for (int i = 0; i < connections; ++i) {
            TcpSocket s = connectAs(mode, server.agentPort());
            if (!s.isOpen() ||
                !deliverFrames(s, {frame(n++)}, delivery::ackTimeoutMs(1), nullptr)) {
                state.SkipWithError("a record was not acknowledged");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * connections);
}
BENCHMARK(BM_OneRecordPerConnection)
    ->ArgName("tls")
    ->Arg(kPlain)
    ->Arg(kFullHandshake)
    ->Arg(kResumed)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_OneStream(benchmark::State& state)
{
    const auto mode = Mode(state.range(0));
    const int records = 20000;
    QList<QByteArray> frames;
    for (int i = 0; i < records; ++i) {
        frames << frame(1000000 + i);
    }
    for (auto _ : state) {
        state.PauseTiming();
        BenchServer server;
        useEnrolment(server, mode != kPlain);
        state.ResumeTiming();
        TcpSocket s = connectAs(mode, server.agentPort());
        if (!s.isOpen() ||
            !deliverFrames(s, frames, delivery::ackTimeoutMs(frames.size()), nullptr)) {
            state.SkipWithError("the stream was not acknowledged");
        }
    }
    state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(BM_OneStream)
    ->ArgName("tls")
    ->Arg(kPlain)
    ->Arg(kResumed)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_EmptyDelivery(benchmark::State& state)
{
    const auto mode = Mode(state.range(0));
    BenchServer server;
    useEnrolment(server, mode != kPlain);
    for (auto _ : state) {
        TcpSocket s = connectAs(mode, server.agentPort());
        if (!s.isOpen() || !deliverFrames(s, {}, delivery::kAckTimeoutMs, nullptr)) {
            state.SkipWithError("no acknowledgement");
            break;
        }
    }
}
BENCHMARK(BM_EmptyDelivery)
    ->ArgName("tls")
    ->Arg(kPlain)
    ->Arg(kFullHandshake)
    ->Arg(kResumed)
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return benchMain(argc, argv);
}
