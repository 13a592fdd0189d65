// One call through the whole pipeline with a call log of 1,000,000 calls, shown in the real main
// window (offscreen) whose call list holds those calls, with 1,000 contacts in vCard files: from
// Globals::ProcessCall to the committed row. No e-mail, speech or script; the notification is
// made and handed to a service that drops it.
//  - BM_ProcessCall: a "MODEM" call (stored), the main window brought forward with auto-hide.
//  - BM_ProcessCallNoWindow: the same without windows (conversion, last call, notification,
//    store): the windows' share is the difference.
// Needs the sqlite3 shell (scripts/install-deps.sh installs it).

#include "platform/Clock.h"
#include "platform/Notifier.h"
#include "platform/VCardAddressBook.h"
#include "processing/CallListModel.h"
#include "processing/CallLogLoad.h"
#include "processing/Pipeline.h"
#include "records/CallLog.h"
#include "records/Globals.h"
#include "shell/wMain.h"
#include "shell/wSmallCID.h"
#include "sources/CallSources.h"

#include "BenchCallLogData.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr int CallCount = 1000000;
constexpr int DistinctCallers = 10000;
constexpr int KnownCallers = 1000;

// A clock one second further at every reading: every call is a new row.
class SteppingClock final : public Clock
{
public:
    QDateTime now() const override
    {
        mNext = mNext.addSecs(1);
        return mNext;
    }

private:
    mutable QDateTime mNext = QDateTime(QDate(2001, 1, 1), QTime(0, 0));
};

// A notification service that runs and drops what it is given.
class DroppingNotifier final : public Notifier
{
public:
    bool load() override { return true; }
    QString serviceName() const override { return u"bench"_s; }
    bool isRunning() const override { return true; }
    void notify(const QString &title, const QString &body, const QByteArray &picture) override
    {
        benchmark::DoNotOptimize(title.size() + body.size() + picture.size());
    }
};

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

        Globals::resetState();
        Globals::State &s = Globals::state();
        Globals::Services &services = Globals::services();
        services.clock = &clock;
        services.addressBook = &*book;
        services.notifier = &notifier;
        s.CallLogFI = database;
        s.LoadCalls = true;
        s.ReformatName = true;
        s.NumberFormats = {u"###-####"_s, u"(###) ###-####"_s, u"# (###) ###-####"_s};
        for (int i = 0; i < 20; ++i)
            s.SubList.append({u"(313) 555-%1"_s.arg(2000 + i), u"script%1.sh"_s.arg(i)});
        s.SubList.append({u"Default"_s, u"None"_s});
        s.CallShow = true;
        s.ShowBig = true;
        s.AutoHide = true;
        s.AutoHideSeconds = 15;
        s.ClearMainDisplaySeconds = 15;
        s.KITEServer = true;
        s.NCIDServer = true;
        Globals::PrepareDB();
        if (!s.CallLogDB)
            qFatal("the benchmark database could not be opened");

        main.setHooks({[this] { Globals::LoadAllCalls(main.callList()); }, {}});
        main.show();
        main.Init();
        if (main.callList().rowCount() != CallCount)
            qFatal("the call list holds %d calls", main.callList().rowCount());
    }

    QTemporaryDir dir;
    QString database;
    SteppingClock clock;
    DroppingNotifier notifier;
    std::optional<VCardAddressBook> book;
    CallSources sources{nullptr};
    wSmallCID mini;
    wMain main{&mini, &sources};
};

// Made at the first benchmark and gone before the application object: its windows need it.
std::optional<Fixture> theFixture;

Fixture &fixture()
{
    if (!theFixture)
        theFixture.emplace();
    return *theFixture;
}

void runCalls(benchmark::State &state, const CallPipeline &pipeline)
{
    Fixture &f = fixture();
    Globals::SetCallPipeline(pipeline);
    const int rowsBefore = benchStoredRows();
    int caller = 0;
    CIDEntry call;
    call.CIDName = u"SMITH JOHN"_s;
    for (auto _ : state) {
        // Known and unknown callers in turn.
        call.CIDNumber = benchCallerNumber((caller * 37) % (2 * KnownCallers));
        ++caller;
        Globals::ProcessCall(call, u"MODEM"_s);
    }
    QCoreApplication::processEvents();
    state.SetItemsProcessed(state.iterations());
    state.counters["stored"] = benchStoredRows() - rowsBefore;
    state.counters["list_rows"] = f.main.callList().rowCount();
}

void BM_ProcessCall(benchmark::State &state)
{
    Fixture &f = fixture();
    runCalls(state, {&f.main, &f.main.callList(), f.main.MailOutSocket, &f.sources, &f.sources});
}
BENCHMARK(BM_ProcessCall)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_ProcessCallNoWindow(benchmark::State &state)
{
    fixture();
    runCalls(state, {});
}
BENCHMARK(BM_ProcessCallNoWindow)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Globals::SetCallPipeline({});
    theFixture.reset();
    return 0;
}
