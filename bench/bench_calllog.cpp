// The call log at scale: a database of 1,000,000 calls (10,000 distinct callers, a thousand of
// them in a contacts folder of vCard files), built once with the sqlite3 shell.
//  - BM_StartupLoad: the start-up load into the call list (conversion, title case, contacts, one
//    model reset), taking turns with `sqlite3 FILE "select * from CALLLOG order by CIDDATE" >
//    /dev/null` on the same file; reports both medians, their ratio and the peak memory.
//  - BM_ReadRowsOnly: the database's share of the load (rows read, nothing done with them).
//  - BM_WriteCallToDB: one call written into that database (duplicate test, insert, commit).
//  - BM_ReplayedCallStoredAlready: a replayed call (dated to the minute) that the database holds
//    already: the duplicate test alone, a search of the minute in the CIDDATE index.
// Needs the sqlite3 shell (scripts/install-deps.sh installs it).

#include "platform/VCardAddressBook.h"
#include "processing/CallListModel.h"
#include "processing/CallLogLoad.h"
#include "records/CallLog.h"
#include "records/Globals.h"

#include "BenchCallLogData.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

constexpr int CallCount = 1000000;
constexpr int DistinctCallers = 10000;
constexpr int KnownCallers = 1000;

double peakMemoryMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // KiB on Linux
}

class Fixture
{
public:
    Fixture()
    {
        database = dir.filePath(u"RingmarkX Call Log.sdb"_s);
        writeBenchCallLog(database, CallCount, DistinctCallers);

        const QString contacts = dir.filePath(u"contacts"_s);
        writeBenchContacts(contacts, KnownCallers);
        book.emplace(contacts);
        book->personsWithPhoneEndingIn(u"0000"_s);

        Globals::resetState();
        Globals::state().CallLogFI = database;
        Globals::PrepareDB();
        if (!Globals::state().CallLogDB)
            qFatal("the benchmark database could not be opened");
    }

    void useUsualSettings()
    {
        Globals::State &s = Globals::state();
        s.LoadCalls = true;
        s.ReformatName = true;
        s.NumberFormats = {u"###-####"_s, u"(###) ###-####"_s, u"# (###) ###-####"_s};
        s.SubList.clear();
        for (int i = 0; i < 20; ++i)
            s.SubList.append({u"(313) 555-%1"_s.arg(2000 + i), u"script%1.sh"_s.arg(i)});
        s.SubList.append({u"Default"_s, u"None"_s});
        s.ABCache.clear();
        Globals::services().addressBook = &*book;
    }

    QTemporaryDir dir;
    QString database;
    std::optional<VCardAddressBook> book;
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

double seconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// The shell and the load take turns on the same file, so that both meet the same machine; the
// ratio is that of their medians.
void BM_StartupLoad(benchmark::State &state)
{
    Fixture &f = fixture();
    const QByteArray command =
        "sqlite3 '" + QFile::encodeName(f.database) + "' \"select * from CALLLOG order by CIDDATE\" > /dev/null";
    QList<double> shell;
    QList<double> load;
    int rows = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        if (std::system(command.constData()) != 0)
            state.SkipWithError("the sqlite3 shell failed");
        shell.append(seconds(timer));

        f.useUsualSettings();
        CallListModel list;
        timer.start();
        Globals::LoadAllCalls(list);
        load.append(seconds(timer));
        state.SetIterationTime(load.last());
        rows = list.rowCount();
    }
    state.SetItemsProcessed(state.iterations() * CallCount);
    state.counters["rows"] = rows;
    state.counters["shell_ms"] = median(shell) * 1000;
    state.counters["load_ms"] = median(load) * 1000;
    state.counters["x_shell"] = median(load) / median(shell);
    state.counters["peak_MiB"] = peakMemoryMiB();
    state.counters["last_call_is_newest"] =
        Globals::state().LastCall.CIDDate
        == QDateTime(QDate(2000, 1, 1), QTime(0, 0)).addSecs(qint64(CallCount - 1) * 31);
}
BENCHMARK(BM_StartupLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

// The part of the load that is the database's: every row read, nothing done with it.
void BM_ReadRowsOnly(benchmark::State &state)
{
    fixture();
    qint64 bytes = 0;
    for (auto _ : state) {
        Globals::state().CallLogDB->readCalls([&bytes](const CallLogDatabase::Row &row) {
            bytes += row.date.size() + row.name.size() + row.number.size();
        });
    }
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(state.iterations() * CallCount);
}
BENCHMARK(BM_ReadRowsOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WriteCallToDB(benchmark::State &state)
{
    fixture();
    // After the newest stored call, one second apart: every write is a new row.
    QDateTime next = QDateTime(QDate(2001, 1, 1), QTime(0, 0));
    CIDEntry call;
    call.CIDName = u"WIRELESS CALLER"_s;
    call.CIDNumber = u"3135550042"_s;
    for (auto _ : state) {
        call.CIDDate = next;
        Globals::WriteCallToDB(call);
        next = next.addSecs(1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteCallToDB)->Unit(benchmark::kMicrosecond);

void BM_ReplayedCallStoredAlready(benchmark::State &state)
{
    fixture();
    // Call i of the benchmark's log, as writeBenchCallLog made it (dates as UTC texts), to its minute.
    const QDateTime start(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    const CallLogTally tally;
    CIDEntry call;
    qint64 i = 0;
    for (auto _ : state) {
        const int caller = int((i * 7919) % DistinctCallers);
        const QDateTime when = start.addSecs(i * 31);
        call.CIDDate = QDateTime(when.date(), QTime(when.time().hour(), when.time().minute()));
        call.CIDName = (i * 7919) % 4 == 0 ? u"WIRELESS CALLER"_s : u"SMITH JOHN "_s + QString::number(caller);
        call.CIDNumber = benchCallerNumber(caller);
        Globals::WriteCallToDB(call, CallDatePrecision::Minute);
        i = (i + 7919) % CallCount;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["stored_already"] = double(tally.duplicates()) / double(state.iterations());
}
BENCHMARK(BM_ReplayedCallStoredAlready)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
