// BtStr sharing: copies and assignments against std::string copies of the same text, and
// dropping leading characters step by step against advancing a bare view over the same bytes.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/string.h"

namespace {

// ---- Copying and assigning -----------------------------------------------------------------

void BM_BtStrCopy(benchmark::State &state) {
    const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
    const BtStr source(text.c_str());
    for (auto _ : state) {
        BtStr copy(source);
        benchmark::DoNotOptimize(copy.buf);
    }
}

void BM_StdStringCopy(benchmark::State &state) {
    const std::string source(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        std::string copy(source);
        benchmark::DoNotOptimize(copy.data());
    }
}

// Two assignments an iteration, from two sources in turn, so that none of them is a no-op.
void BM_BtStrAssign(benchmark::State &state) {
    const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
    const BtStr first(text.c_str());
    const BtStr second(text.c_str());
    BtStr target;
    for (auto _ : state) {
        target = first;
        benchmark::DoNotOptimize(target.buf);
        target = second;
        benchmark::DoNotOptimize(target.buf);
    }
    state.SetItemsProcessed(2 * state.iterations());
}

void BM_StdStringAssign(benchmark::State &state) {
    const std::string first(static_cast<std::size_t>(state.range(0)), 'x');
    const std::string second(static_cast<std::size_t>(state.range(0)), 'y');
    std::string target;
    for (auto _ : state) {
        target = first;
        benchmark::DoNotOptimize(target.data());
        target = second;
        benchmark::DoNotOptimize(target.data());
    }
    state.SetItemsProcessed(2 * state.iterations());
}

BENCHMARK(BM_BtStrCopy)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_StdStringCopy)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_BtStrAssign)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_StdStringAssign)->Arg(1 << 10)->Arg(1 << 20);

// ---- Dropping leading characters -----------------------------------------------------------

// Consumes an unshared text of range(0) bytes from the front, `step` characters at a time,
// until it is empty. Linear overall shows as a steady bytes-per-second figure across sizes.
template <int step> void BM_BtStrDropLeading(benchmark::State &state) {
    const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        state.PauseTiming();
        BtStr s(text.c_str());
        state.ResumeTiming();
        for (std::uint64_t left = s.length(); left > 0; left = s.length())
            s.erase(0, static_cast<int>(std::min<std::uint64_t>(step, left)));
        benchmark::DoNotOptimize(s.buf);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}

// The bare baseline: a view over the same bytes advanced by the same steps.
template <int step> void BM_ViewDropLeading(benchmark::State &state) {
    const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        std::string_view view(text);
        while (!view.empty()) {
            view.remove_prefix(std::min<std::size_t>(step, view.size()));
            benchmark::DoNotOptimize(view.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}

constexpr int megabyte = 1 << 20;

// 1, 2, 5 and 10 MB, with the times fitted to a line.
void dropSizes(benchmark::internal::Benchmark *family) {
    for (const int megabytes : {1, 2, 5, 10})
        family->Arg(megabytes * megabyte);
    family->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}

BENCHMARK_TEMPLATE(BM_BtStrDropLeading, 1)->Apply(dropSizes);
BENCHMARK_TEMPLATE(BM_BtStrDropLeading, 64)->Apply(dropSizes);
BENCHMARK_TEMPLATE(BM_ViewDropLeading, 1)->Arg(10 * megabyte)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ViewDropLeading, 64)->Arg(10 * megabyte)->Unit(benchmark::kMillisecond);

}  // namespace
