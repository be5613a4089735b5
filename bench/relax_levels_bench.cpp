// The relaxation pass, plain way against level way, in nanoseconds per distance update, on
// sensor networks (shuffled and point-by-point listings) and on a protein's C-alpha atoms
// listed atom by atom. Each benchmark iteration is one pass at step factor 1 from the positions
// the previous pass left, so the figures are those of the improving passes that make up most of
// a run. The level way runs with its file-order sums on the same thread (levels/) and on a
// helper thread (levels_helper/); times are wall-clock, which counts both threads' work.
// Counters: ns_per_update, and the structure (distances, levels).
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "bench/network.h"
#include "bench/protein.h"
#include "fitting/relax_internal.h"

#ifndef TRILAX_BENCH_STRUCTURE
#define TRILAX_BENCH_STRUCTURE ""
#endif

namespace {

enum class Problem { sensors10k, sensors100k, sensors10kByPoint, sensors100kByPoint, protein };

const char *problemName(Problem problem) {
    switch (problem) {
    case Problem::sensors10k: return "sensors10k";
    case Problem::sensors100k: return "sensors100k";
    case Problem::sensors10kByPoint: return "sensors10k_by_point";
    case Problem::sensors100kByPoint: return "sensors100k_by_point";
    case Problem::protein: return "protein_alpha";
    }
    return "";
}

// Networks are built once per process and shared by the benchmarks that use them. Null when
// the network cannot be made; `why` then says what is missing.
const PointSet *problemPoints(Problem problem, std::string &why) {
    static std::map<Problem, PointSet> built;
    auto found = built.find(problem);
    if (found != built.end()) return &found->second;

    NetworkOptions options;
    Network network;
    bool made = false;
    switch (problem) {
    case Problem::sensors10k:
    case Problem::sensors10kByPoint:
        options.nodeCount = 10000;
        options.distanceCount = 50000;
        break;
    case Problem::sensors100k:
    case Problem::sensors100kByPoint:
        options.nodeCount = 100000;
        options.distanceCount = 500000;
        break;
    case Problem::protein: break;
    }
    if (problem == Problem::sensors10kByPoint || problem == Problem::sensors100kByPoint)
        options.order = DistanceOrder::byPoint;
    if (problem == Problem::protein) {
        std::vector<NetworkPoint> atoms;
        if (!makeProteinNetwork(network, atoms, why)) return nullptr;
        made = true;
    } else {
        made = makeNetwork(options, network);
    }
    if (!made) {
        why = std::string("the ") + problemName(problem) + " network could not be made";
        return nullptr;
    }
    PointSet &points = built[problem];
    fillPointSet(network, points);
    return &points;
}

// The problem's network, or null after ending the benchmark with an error that says what is
// missing (also on standard error, where it shows whatever the report's format).
const PointSet *pointsOrSkip(benchmark::State &state, Problem problem) {
    std::string why;
    const PointSet *points = problemPoints(problem, why);
    if (points == nullptr) {
        std::fprintf(stderr, "relax_levels_bench: %s\n", why.c_str());
        state.SkipWithError(why.c_str());
    }
    return points;
}

void reportCounters(benchmark::State &state, const PointSet &points, int levelCount) {
    const double updates = static_cast<double>(state.iterations()) * points.dists.count;
    state.counters["ns_per_update"] = benchmark::Counter(
        updates * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["distances"] = points.dists.count;
    state.counters["levels"] = levelCount;
}

void plainPass(benchmark::State &state, Problem problem) {
    const PointSet *points = pointsOrSkip(state, problem);
    if (points == nullptr) return;
    BtDArray<BtPoint> fitted;
    BtPlainRelaxation relaxation(points->dists, points->coords, points->known, fitted);
    for (auto _ : state)
        benchmark::DoNotOptimize(relaxation.runPass(1.0f));
    BtLevelRelaxation shape(points->dists, points->coords, points->known);
    reportCounters(state, *points, shape.levelCount());
}

void levelPassAt(benchmark::State &state, Problem problem, BtSumPlace sumPlace) {
    const PointSet *points = pointsOrSkip(state, problem);
    if (points == nullptr) return;
    BtLevelRelaxation relaxation(points->dists, points->coords, points->known, BtLaneChoice::widest,
                                 sumPlace);
    for (auto _ : state)
        benchmark::DoNotOptimize(relaxation.runPass(1.0f));
    reportCounters(state, *points, relaxation.levelCount());
    if (sumPlace == BtSumPlace::chosen)
        state.SetLabel(relaxation.sumsOnHelper() ? "levels, sums on a helper" : "levels");
}

void levelPass(benchmark::State &state, Problem problem) {
    levelPassAt(state, problem, BtSumPlace::thisThread);
}

void levelPassHelped(benchmark::State &state, Problem problem) {
    levelPassAt(state, problem, BtSumPlace::helperThread);
}

// What relaxPoints() would do for this problem: the level way when levelsPay(), else plain.
void chosenPass(benchmark::State &state, Problem problem) {
    const PointSet *points = pointsOrSkip(state, problem);
    if (points == nullptr) return;
    if (levelsPay(points->dists, points->coords.count)) {
        levelPassAt(state, problem, BtSumPlace::chosen);
    } else {
        state.SetLabel("plain");
        plainPass(state, problem);
    }
}

void registerAll() {
    const Problem problems[] = {Problem::sensors10k, Problem::sensors100k,
                                Problem::sensors10kByPoint, Problem::sensors100kByPoint,
                                Problem::protein};
    for (Problem problem : problems) {
        const std::string name = problemName(problem);
        benchmark::RegisterBenchmark(("plain/" + name).c_str(), plainPass, problem)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("levels/" + name).c_str(), levelPass, problem)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("levels_helper/" + name).c_str(), levelPassHelped, problem)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("chosen/" + name).c_str(), chosenPass, problem)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

}  // namespace

int main(int argc, char **argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
