// The cost of the terminal status line: relaxPoints with the status-line observer beside the
// same fit with no observer at all, on the same generated network. The observer draws into a
// stream that discards its text, as often as it would draw on a terminal.
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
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

// One fit, with or without the status line drawn into `console`.
FitSummary fit(const PointSet &points, bool withStatusLine, std::ostream &console,
               BtDArray<BtPoint> &fitted) {
    FitProgress progress;
    progress.console = &console;
    const PassObserver observer = progressObserver(progress);
    startProgress(progress, steadySeconds());
    srand48(drandSeed);
    const FitSummary summary = relaxPoints(points.dists, points.coords, points.known, fitted,
                                           withStatusLine ? &observer : nullptr);
    endProgress(progress);
    return summary;
}

// Runs both once and compares every bit of the outcome; the benchmark is void if they differ.
bool statusLineChangesNothing(const PointSet &points, std::ostream &console) {
    BtDArray<BtPoint> bare;
    BtDArray<BtPoint> shown;
    const FitSummary a = fit(points, false, console, bare);
    const FitSummary b = fit(points, true, console, shown);
    return std::memcmp(&a, &b, sizeof a) == 0 && bare.count == shown.count &&
           std::memcmp(bare.items, shown.items, sizeof(BtPoint) * bare.count) == 0;
}

void runFits(benchmark::State &state, bool withStatusLine) {
    const PointSet &points =
        pointsFor(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    DiscardBuffer discard;
    std::ostream console(&discard);
    if (!statusLineChangesNothing(points, console)) {
        state.SkipWithError("the fit with the status line differs from the bare fit");
        return;
    }
    for (auto _ : state) {
        BtDArray<BtPoint> fitted;
        const FitSummary summary = fit(points, withStatusLine, console, fitted);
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
