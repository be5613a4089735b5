// The cost of the terminal status line: relaxPoints with the status-line observer beside the
// same fit with no observer at all, on the same generated network. The observer draws into a
// stream that discards its text, as often as it would draw on a terminal.
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <streambuf>
#include <utility>
#include <vector>

#include "bench/network.h"
#include "fitting/pointset.h"
#include "fitting/progress.h"
#include "fitting/relax.h"

namespace {

constexpr long drandSeed = 12345;

const PointSet &pointsFor(int nodes, int distances) {
    static std::map<std::pair<int, int>, std::unique_ptr<PointSet>> cache;
    std::unique_ptr<PointSet> &slot = cache[{nodes, distances}];
    if (slot) return *slot;
    slot.reset(new PointSet);
    NetworkOptions options;
    options.nodeCount = nodes;
    options.distanceCount = distances;
    options.seed = 7;
    Network network;
    if (!makeNetwork(options, network)) std::abort();
    fillPointSet(network, *slot);
    return *slot;
}

// Accepts and drops every character.
class DiscardBuffer : public std::streambuf {
  protected:
    int_type overflow(int_type ch) override { return traits_type::not_eof(ch); }
};

void runFits(benchmark::State &state, bool withStatusLine) {
    const PointSet &points =
        pointsFor(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    DiscardBuffer discard;
    std::ostream console(&discard);
    for (auto _ : state) {
        FitProgress progress;
        progress.console = &console;
        const PassObserver observer = progressObserver(progress);
        startProgress(progress, steadySeconds());
        BtDArray<BtPoint> fitted;
        srand48(drandSeed);
        const FitSummary summary = relaxPoints(points.dists, points.coords, points.known, fitted,
                                               withStatusLine ? &observer : nullptr);
        endProgress(progress);
        benchmark::DoNotOptimize(summary);
        benchmark::DoNotOptimize(fitted.items);
    }
}

void BM_FitBare(benchmark::State &state) {
    runFits(state, false);
}

void BM_FitWithStatusLine(benchmark::State &state) {
    runFits(state, true);
}

}  // namespace

int main(int argc, char **argv) {
    // nodes, distances: a small network with short passes, where a per-pass cost would show
    // most, and the relaxation benchmark's smallest network.
    const std::vector<std::vector<std::int64_t>> networks = {
        {100, 300},
        {2000, 10000},
        {10000, 100000},
    };
    for (const std::vector<std::int64_t> &args : networks) {
        benchmark::RegisterBenchmark("fitBare", BM_FitBare)
            ->Args(args)
            ->ArgNames({"nodes", "dists"})
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("fitWithStatusLine", BM_FitWithStatusLine)
            ->Args(args)
            ->ArgNames({"nodes", "dists"})
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
