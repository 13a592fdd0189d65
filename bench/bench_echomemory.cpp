// The memory of the calls our servers hand on, at its bound of EchoMemory::MaxCalls calls:
//  - BM_SentNewCall: a call handed on that it does not hold yet (its spellings are made through
//    the wire codecs, and the oldest call is forgotten).
//  - BM_NetworkCallFromARecipient: a network call that is none of ours, from a host our servers
//    hand calls to (a lookup in the spellings, then the host's calls).
//  - BM_OwnCallComingBack: one of ours coming back by one of our own clients.
//  - BM_CallComingBackAskingTheTables: a call from a host the neighbour tables lack, handed to
//    another, comes back from that one: the tables are asked, and read again at most one part in
//    EchoMemory::LinkReadShare of the time.
//  - BM_ReadNeighbourTables: one read of this host's neighbour tables, as the memory reads them
//    (run it in a network namespace whose tables hold as many entries as are to be measured, e.g.
//    bench/neighbour_tables.sh's).
// The clock stands still, so that no call is forgotten for its age.

#include "records/CIDEntry.h"
#include "sources/EchoMemory.h"
#include "sources/NeighbourTable.h"

#include <benchmark/benchmark.h>

#include <QHostAddress>

using namespace Qt::StringLiterals;

namespace {

CIDEntry callNumber(qint64 i)
{
    CIDEntry call;
    call.CIDName = u"SMITH JOHN "_s + QString::number(i % 9973);
    call.CIDNumber = QString::number(3135550000LL + i);
    call.CIDConvertedName = u"John Smith "_s + QString::number(i % 9973);
    call.CIDConvertedNumber = u"(313) 555-"_s + QString::number(i % 10000);
    return call;
}

// A memory that holds MaxCalls calls, with one recipient.
EchoMemory &fullMemory()
{
    static EchoMemory memory([] { return qint64(1'000'000); }, [] { return QList<QHostAddress>(); });
    static const bool filled = [] {
        memory.setRecipients([] { return QList<QHostAddress>{QHostAddress(u"10.0.0.7"_s)}; });
        for (qint64 i = 0; i < EchoMemory::MaxCalls; ++i)
            memory.sent(callNumber(i));
        return true;
    }();
    (void)filled;
    return memory;
}

void BM_SentNewCall(benchmark::State &state)
{
    EchoMemory &memory = fullMemory();
    qint64 i = EchoMemory::MaxCalls;
    for (auto _ : state)
        memory.sent(callNumber(i++));
    state.SetItemsProcessed(state.iterations());
    state.counters["calls_held"] = double(memory.size());
}
BENCHMARK(BM_SentNewCall)->Unit(benchmark::kMicrosecond);

void BM_NetworkCallFromARecipient(benchmark::State &state)
{
    EchoMemory &memory = fullMemory();
    const QHostAddress recipient(u"10.0.0.7"_s);
    CIDEntry call = callNumber(0);
    call.CIDNumber = u"2125550000"_s;
    qint64 echoes = 0;
    for (auto _ : state)
        echoes += memory.isEcho(recipient, false, call) ? 1 : 0;
    state.SetItemsProcessed(state.iterations());
    state.counters["echoes"] = double(echoes);
}
BENCHMARK(BM_NetworkCallFromARecipient)->Unit(benchmark::kMicrosecond);

void BM_OwnCallComingBack(benchmark::State &state)
{
    EchoMemory &memory = fullMemory();
    const QHostAddress server(u"10.0.0.9"_s);
    CIDEntry back;
    const CIDEntry sent = callNumber(qint64(memory.size()) * 3);
    memory.sent(sent);
    back.CIDName = sent.CIDName;
    back.CIDNumber = sent.CIDNumber;
    qint64 echoes = 0;
    for (auto _ : state)
        echoes += memory.isEcho(server, true, back) ? 1 : 0;
    state.SetItemsProcessed(state.iterations());
    state.counters["echoes_share"] = double(echoes) / double(state.iterations());
}
BENCHMARK(BM_OwnCallComingBack)->Unit(benchmark::kMicrosecond);

// A call from a host P that the neighbour tables lack, handed to a host C on our link, comes back
// from C: whether P may be C's host is asked of the tables, read on the real clock (run it in a
// network namespace whose tables hold as many entries as are to be measured).
void BM_CallComingBackAskingTheTables(benchmark::State &state)
{
    const QHostAddress p(u"10.92.0.2"_s);
    const QHostAddress c(u"10.91.0.2"_s);
    EchoMemory memory({}, [] { return QList<QHostAddress>(); });
    memory.setRecipients([c] { return QList<QHostAddress>{c}; });
    qint64 i = 0;
    qint64 echoes = 0;
    for (auto _ : state) {
        const CIDEntry call = callNumber(i++);
        {
            const EchoMemory::Origin origin(memory, p, 3333);
            memory.sent(call);
        }
        echoes += memory.isEcho(c, true, call, 4550) ? 1 : 0;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["echoes_share"] = double(echoes) / double(state.iterations());
}
BENCHMARK(BM_CallComingBackAskingTheTables)->Unit(benchmark::kMicrosecond)->MinTime(3);

void BM_ReadNeighbourTables(benchmark::State &state)
{
    qsizetype addresses = 0;
    for (auto _ : state)
        addresses = NeighbourTable::Read().size();
    state.counters["addresses"] = double(addresses);
}
BENCHMARK(BM_ReadNeighbourTables)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
