// The NCID server against a call log of 1,000,000 calls, client and server in this one process on
// 127.0.0.1:
//  - BM_ConnectAndReplay: from the client's connect to the "300 End of connection startup" line,
//    through the greeting and a replay of the newest 10 calls (argument 1: converted names, which
//    go through the name conversion).
//  - BM_ReplayHundredThousand: the same through a replay of the newest 100,000 calls (argument 1:
//    converted names); its counter max_loop_gap_ms is the longest the event loop went without
//    running a 1 ms timer meanwhile.
//  - BM_FanOutToTenClients: one call handed to 10 connected clients, until all 10 have read it.
// Needs the sqlite3 shell (scripts/install-deps.sh installs it).

#include "records/CallLog.h"
#include "records/Globals.h"
#include "sources/NCIDServerProtocol.h"
#include "sources/PeerFilter.h"

#include "BenchCallLogData.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <list>

using namespace Qt::StringLiterals;

namespace {

constexpr int CallCount = 1000000;
constexpr int DistinctCallers = 10000;
constexpr int ReplayedCalls = 10;
constexpr int LongReplayCalls = 100000;
constexpr int FanOutClients = 10;
constexpr QByteArrayView StartupEnd("300 End of connection startup\r\n");

class Fixture
{
public:
    Fixture()
    {
        const QString database = dir.filePath(u"RingmarkX Call Log.sdb"_s);
        writeBenchCallLog(database, CallCount, DistinctCallers);
        Globals::resetState();
        Globals::State &s = Globals::state();
        s.CallLogFI = database;
        s.ReformatName = true;
        s.NCIDServerSendCallsToClients = true;
        s.NCIDServerNumberCallsToSend = ReplayedCalls;
        Globals::PrepareDB();
        if (!s.CallLogDB)
            qFatal("the benchmark database could not be opened");
        server.ServerPort = 0;
        server.ListenOnPort();
        if (!server.isListening())
            qFatal("the NCID server does not listen");
        port = server.listeningPort();
    }

    QTemporaryDir dir;
    PeerFilter peers{{}};
    NCIDServerProtocol server{peers};
    quint16 port = 0;
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void runEventsUntil(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BM_ConnectAndReplay(benchmark::State &state)
{
    Fixture &f = fixture();
    Globals::state().SendConvertedToClient = state.range(0) != 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        QTcpSocket client;
        QByteArray received;
        QObject::connect(&client, &QTcpSocket::readyRead, [&] { received += client.readAll(); });
        client.connectToHost(QHostAddress::LocalHost, f.port);
        runEventsUntil([&] { return received.endsWith(StartupEnd); });
        bytes += received.size();

        state.PauseTiming();
        client.abort();
        // The server lets go of it before the next client comes.
        runEventsUntil([&] { return f.server.clientAddresses().isEmpty(); });
        state.ResumeTiming();
    }
    state.SetBytesProcessed(bytes);
    state.counters["bytes_per_client"] = double(bytes) / double(state.iterations());
}
BENCHMARK(BM_ConnectAndReplay)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_ReplayHundredThousand(benchmark::State &state)
{
    Fixture &f = fixture();
    Globals::State &s = Globals::state();
    s.SendConvertedToClient = state.range(0) != 0;
    s.NCIDServerNumberCallsToSend = LongReplayCalls;
    qint64 bytes = 0;
    qint64 longestGap = 0;
    for (auto _ : state) {
        QTcpSocket client;
        QByteArray received;
        QObject::connect(&client, &QTcpSocket::readyRead, [&] { received += client.readAll(); });
        QElapsedTimer sinceTick;
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
        ticks.setTimerType(Qt::PreciseTimer);
        ticks.start(1);
        sinceTick.start();
        client.connectToHost(QHostAddress::LocalHost, f.port);
        runEventsUntil([&] { return received.endsWith(StartupEnd); });
        ticks.stop();
        longestGap = std::max(longestGap, sinceTick.elapsed());
        bytes += received.size();

        state.PauseTiming();
        if (received.count('\n') != LongReplayCalls + 3)
            qFatal("the replay sent %lld lines", qlonglong(received.count('\n')));
        client.abort();
        runEventsUntil([&] { return f.server.clientAddresses().isEmpty(); });
        state.ResumeTiming();
    }
    s.NCIDServerNumberCallsToSend = ReplayedCalls;
    state.SetBytesProcessed(bytes);
    state.counters["max_loop_gap_ms"] = double(longestGap);
}
BENCHMARK(BM_ReplayHundredThousand)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(5.0);

struct Reader
{
    QTcpSocket socket;
    QByteArray received;
};

// Whether every reader's text ends with `end`; then their texts are cleared.
bool allEndWith(std::list<Reader> &readers, QByteArrayView end)
{
    for (const Reader &reader : readers) {
        if (!reader.received.endsWith(end))
            return false;
    }
    for (Reader &reader : readers)
        reader.received.clear();
    return true;
}

void BM_FanOutToTenClients(benchmark::State &state)
{
    Fixture &f = fixture();
    std::list<Reader> readers;
    for (int i = 0; i < FanOutClients; ++i) {
        Reader &reader = readers.emplace_back();
        QObject::connect(&reader.socket, &QTcpSocket::readyRead,
                         [&reader] { reader.received += reader.socket.readAll(); });
        reader.socket.connectToHost(QHostAddress::LocalHost, f.port);
    }
    runEventsUntil([&] { return allEndWith(readers, StartupEnd); });

    CIDEntry call;
    call.CIDName = u"SMITH JOHN"_s;
    call.CIDNumber = u"3135551234"_s;
    for (auto _ : state) {
        f.server.SendCallToClients(call);
        runEventsUntil([&] { return allEndWith(readers, "*SMITH JOHN*\r\n"); });
    }
    state.SetItemsProcessed(state.iterations() * FanOutClients);

    for (Reader &reader : readers)
        reader.socket.abort();
    runEventsUntil([&] { return f.server.clientAddresses().isEmpty(); });
}
BENCHMARK(BM_FanOutToTenClients)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
