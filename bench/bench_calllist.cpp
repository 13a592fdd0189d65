// The call list with a million calls: filling it the way the start-up load does (one model reset,
// then the newest-first sort), converting every row again, and adding one call at a time from the
// pipeline to a list of a million rows. Each reports the peak resident memory of the process
// (getrusage ru_maxrss).

#include "processing/CallListModel.h"
#include "processing/CallListRows.h"
#include "records/Globals.h"
#include "shell/wMain.h"
#include "shell/wSmallCID.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <QElapsedTimer>

#include <sys/resource.h>

#include <memory>
#include <vector>

namespace {

constexpr int millionRows = 1'000'000;

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// A thousand different converted calls to draw from; the dates are set per row.
std::vector<CIDEntry> callPool()
{
    std::vector<CIDEntry> pool;
    for (int i = 0; i < 1000; ++i) {
        CIDEntry e;
        const QString n = QString::number(i);
        e.CIDName = QStringLiteral("SMITH JOHN ") + n;
        e.CIDNumber = QStringLiteral("555123") + n.rightJustified(4, QLatin1Char('0'));
        e.CIDConvertedName = QStringLiteral("Smith John ") + n;
        e.CIDConvertedNumber = QStringLiteral("(555) 123-") + n.rightJustified(4, QLatin1Char('0'));
        if (i % 3 == 0)
            e.CIDNumberType = QStringLiteral("mobile");
        e.CIDScript = QStringLiteral("None");
        pool.push_back(e);
    }
    return pool;
}

const QDateTime firstCall(QDate(2015, 1, 1), QTime(8, 0, 0));

// Calls one minute apart, oldest first, as the call log returns them. The dates are in UTC only to
// make them quickly; the list treats every date alike.
std::vector<QDateTime> callDates(int count)
{
    std::vector<QDateTime> dates;
    dates.reserve(size_t(count));
    const qint64 start = firstCall.toMSecsSinceEpoch();
    for (int i = 0; i < count; ++i)
        dates.push_back(QDateTime::fromMSecsSinceEpoch(start + qint64(i) * 60'000, Qt::UTC));
    return dates;
}

struct FillTimes
{
    double addMs = 0;
    double sortMs = 0;
};

FillTimes fill(CallListModel &list, const std::vector<CIDEntry> &pool, const std::vector<QDateTime> &dates)
{
    QElapsedTimer timer;
    timer.start();
    FillTimes times;
    list.beginLoading();
    for (size_t i = 0; i < dates.size(); ++i) {
        CIDEntry e = pool[i % pool.size()];
        e.CIDDate = dates[i];
        Globals::AddToListBox(list, e, true);
    }
    list.endLoading();
    times.addMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    list.sort(CallListModel::TimeColumn, Qt::DescendingOrder);
    times.sortMs = double(timer.nsecsElapsed()) / 1e6;
    return times;
}

void BM_LoadMillionCalls(benchmark::State &state)
{
    const std::vector<CIDEntry> pool = callPool();
    const std::vector<QDateTime> dates = callDates(millionRows);
    FillTimes total;
    for (auto _ : state) {
        auto list = std::make_unique<CallListModel>();
        const FillTimes times = fill(*list, pool, dates);
        total.addMs += times.addMs;
        total.sortMs += times.sortMs;
        benchmark::DoNotOptimize(list->rowCount());
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = millionRows;
    state.counters["add_ms"] = total.addMs / double(state.iterations());
    state.counters["sort_ms"] = total.sortMs / double(state.iterations());
    state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(BM_LoadMillionCalls)->Unit(benchmark::kMillisecond)->Iterations(3);

// Converting every row again, as the main window's RefreshList does after a change of the settings
// or the contacts: a million rows of a thousand callers.
void BM_RefreshMillionCalls(benchmark::State &state)
{
    const std::vector<CIDEntry> pool = callPool();
    CallListModel list;
    fill(list, pool, callDates(millionRows));
    for (auto _ : state)
        Globals::ConvertListRows(list);
    state.counters["rows"] = list.rowCount();
    state.counters["peak_MB"] = peakMegabytes();
    Globals::resetState();
}
BENCHMARK(BM_RefreshMillionCalls)->Unit(benchmark::kMillisecond);

// One pipeline call added to a list of a million rows sorted newest first: appended, marked,
// sorted into place, selected and scrolled to. `newest` true: a live call, which goes to the top;
// false: a replayed older call, which lands in the middle of the list.
void addOneCall(benchmark::State &state, bool newest)
{
    Globals::state().SendEmail = true;
    const std::vector<CIDEntry> pool = callPool();
    CallListModel list;
    fill(list, pool, callDates(millionRows));
    const qint64 start = firstCall.toMSecsSinceEpoch();
    qint64 n = 0;
    for (auto _ : state) {
        CIDEntry e = pool[size_t(n % 1000)];
        e.CIDDate = QDateTime::fromMSecsSinceEpoch(newest ? start + (millionRows + n) * 60'000
                                                          : start + qint64(millionRows / 2) * 60'000 + n * 1000 + 1000,
                                                   Qt::UTC);
        Globals::AddToListBox(list, e, false);
        ++n;
    }
    state.counters["rows_at_end"] = list.rowCount();
    state.counters["peak_MB"] = peakMegabytes();
    Globals::resetState();
}

void BM_AddLiveCallToMillion(benchmark::State &state)
{
    addOneCall(state, true);
}
BENCHMARK(BM_AddLiveCallToMillion)->Unit(benchmark::kMicrosecond);

void BM_AddReplayedCallToMillion(benchmark::State &state)
{
    addOneCall(state, false);
}
BENCHMARK(BM_AddReplayedCallToMillion)->Unit(benchmark::kMicrosecond);

// The same with the list shown in the main window's table view.
void BM_AddLiveCallToMillionShown(benchmark::State &state)
{
    Globals::state().SendEmail = true;
    const std::vector<CIDEntry> pool = callPool();
    wSmallCID mini;
    wMain window(&mini);
    CallListModel &list = window.callList();
    fill(list, pool, callDates(millionRows));
    window.show();
    QCoreApplication::processEvents();
    const qint64 start = firstCall.toMSecsSinceEpoch();
    qint64 n = 0;
    for (auto _ : state) {
        CIDEntry e = pool[size_t(n % 1000)];
        e.CIDDate = QDateTime::fromMSecsSinceEpoch(start + (millionRows + n) * 60'000, Qt::UTC);
        Globals::AddToListBox(list, e, false);
        QCoreApplication::processEvents();
        ++n;
    }
    state.counters["rows_at_end"] = list.rowCount();
    state.counters["peak_MB"] = peakMegabytes();
    Globals::resetState();
}
BENCHMARK(BM_AddLiveCallToMillionShown)->Unit(benchmark::kMicrosecond);

}  // namespace

// The shown list needs a widget application; without a display it draws off screen.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
