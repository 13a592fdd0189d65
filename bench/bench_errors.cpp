// The cost of the error machinery: the guard around every handler when nothing is thrown, making
// one of the program's own exceptions (it takes the stack), and describing a caught exception with
// its stack turned into text, as the error report does.

#include "records/Guarded.h"
#include "records/RuntimeException.h"

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

const QString location = QStringLiteral("wMain:Bench");

void BM_GuardedNothingThrown(benchmark::State &state)
{
    int counter = 0;
    for (auto _ : state) {
        guarded(location, [&counter] { benchmark::DoNotOptimize(++counter); });
    }
}
BENCHMARK(BM_GuardedNothingThrown);

void BM_OwnExceptionThrownAndCaught(benchmark::State &state)
{
    for (auto _ : state) {
        try {
            throw OutOfBoundsException(QStringLiteral("row"));
        } catch (const RuntimeException &e) {
            benchmark::DoNotOptimize(e.Stack().size());
        }
    }
}
BENCHMARK(BM_OwnExceptionThrownAndCaught);

void BM_DescribeCaughtExceptionWithFrameTexts(benchmark::State &state)
{
    const std::exception_ptr error = std::make_exception_ptr(std::runtime_error("x"));
    for (auto _ : state) {
        const RuntimeExceptionInfo info = Globals::DescribeCaughtException(error);
        benchmark::DoNotOptimize(info.stack.size());
    }
}
BENCHMARK(BM_DescribeCaughtExceptionWithFrameTexts)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
