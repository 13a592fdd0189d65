// The NCID client taking a 1.x server's connection start-up: greeting, status and option lines and a
// replay of 1,300 lines (1,250 logged calls, one a minute, among other log lines), written by a
// server in this process on 127.0.0.1. Call history is accepted and NCID calls are logged, into a
// real call log; the list is the pipeline's call list. Each iteration runs from ConnectToServer to
// the last replayed call in the list.
//  - BM_ReplayIntoNewCallLog: every call is a new row of an empty call log.
//  - BM_ReplayAgain: the same replay on a reconnect; every call is already in the call log.
// Counters: max_stall_ms, the longest gap between the ticks of a 5 ms timer while the replay runs
// (the event loop's longest stall, 5 ms included); rows, the rows the call log gained.

#include "processing/CallListModel.h"
#include "processing/Pipeline.h"
#include "records/Globals.h"
#include "sources/NCIDClientProtocol.h"

#include "BenchCallLogData.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr int LoggedCalls = 1250;

QByteArray twoDigits(int value)
{
    return QByteArray::number(value).rightJustified(2, '0');
}

// What a 1.x server writes to a new client before its live lines.
QByteArray startupStream()
{
    QByteArray stream = "200 Server: ncidd (NCID) 1.6\r\n210 API: 1.5 Feature Set 1 2 3 4 5\r\n";
    const QDateTime first(QDate(2024, 1, 1), QTime(8, 0));
    for (int i = 0; i < LoggedCalls; ++i) {
        const QDateTime when = first.addSecs(qint64(i) * 60);
        const QByteArray date =
            twoDigits(when.date().month()) + twoDigits(when.date().day()) + QByteArray::number(when.date().year());
        const QByteArray time = twoDigits(when.time().hour()) + twoDigits(when.time().minute());
        const QByteArray number = "313555" + QByteArray::number(i % 10000).rightJustified(4, '0');
        stream += "CIDLOG: *DATE*" + date + "*TIME*" + time + "*LINE*POTS*NMBR*" + number
                  + "*MESG*NONE*NAME*SMITH JOHN " + QByteArray::number(i % 97) + "*\r\n";
        if (i % 25 == 0)
            stream +=
                "HUPLOG: *DATE*" + date + "*TIME*" + time + "*LINE*POTS*NMBR*" + number + "*MESG*NONE*NAME*SPAM*\r\n";
    }
    stream += "250 End of call log\r\nOPT: hangup\r\nOPT: ignore1\r\n300 End of connection startup\r\n";
    return stream;
}

class Fixture
{
public:
    Fixture()
        : stream(startupStream())
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *peer = server.nextPendingConnection()) {
                QObject::connect(peer, &QAbstractSocket::disconnected, peer, &QObject::deleteLater);
                peer->write(stream);
            }
        });
        client.ClientServerIP = u"127.0.0.1"_s;
        client.ClientServerPort = server.serverPort();
        Globals::SetCallPipeline({nullptr, &list, nullptr, nullptr, nullptr});
    }

    // A new call log, and the logs, in a new folder.
    void freshState()
    {
        // The call log is closed before its folder goes.
        Globals::resetState();
        dir.emplace();
        Globals::State &s = Globals::state();
        s.LogsFolder = dir->path();
        s.CallLogFI = dir->filePath(u"RingmarkX Call Log.sdb"_s);
        s.NCIDClientAcceptCalls = true;
        s.NCIDClientLogCalls = true;
        Globals::PrepareDB();
        if (!s.CallLogDB)
            qFatal("the benchmark's call log could not be made");
    }

    // Connects and runs the event loop until the last replayed call is listed; the longest gap
    // between two ticks of the 5 ms timer, in ms.
    qint64 replay()
    {
        list.removeAllRows();
        QElapsedTimer sinceTick;
        qint64 longest = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &tick, [&] { longest = std::max(longest, sinceTick.restart()); });
        tick.start(5);
        sinceTick.start();
        client.ConnectToServer();
        while (list.rowCount() < LoggedCalls)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return std::max(longest, sinceTick.elapsed());
    }

    const QByteArray stream;
    QTcpServer server;
    CallListModel list;
    NCIDClientProtocol client;
    std::optional<QTemporaryDir> dir;
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void runReplays(benchmark::State &state, bool fresh)
{
    Fixture &f = fixture();
    f.freshState();
    if (!fresh)
        f.replay();
    qint64 longestStall = 0;
    int rows = 0;
    for (auto _ : state) {
        if (fresh) {
            state.PauseTiming();
            f.freshState();
            state.ResumeTiming();
        }
        const int before = benchStoredRows();
        longestStall = std::max(longestStall, f.replay());
        rows = benchStoredRows() - before;
    }
    f.client.DisconnectFromServer();
    state.counters["max_stall_ms"] = double(longestStall);
    state.counters["rows"] = rows;
    state.counters["list_rows"] = f.list.rowCount();
}

void BM_ReplayIntoNewCallLog(benchmark::State &state)
{
    runReplays(state, true);
}
BENCHMARK(BM_ReplayIntoNewCallLog)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_ReplayAgain(benchmark::State &state)
{
    runReplays(state, false);
}
BENCHMARK(BM_ReplayAgain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Globals::SetCallPipeline({});
    return 0;
}
