// The relaxation against a bare loop doing the same single-precision arithmetic, in the same
// order, on plain float arrays. Both run to convergence on the same generated network; the
// counter "update" is the time per distance update (passes x distances).
#include <benchmark/benchmark.h>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "bench/network.h"
#include "fitting/pointset.h"
#include "fitting/relax.h"

namespace {

// The step starts at 1 and is halved after each pass that brings no improvement. Thirteen halvings
// leave about 0.000122, still above this limit; the fourteenth gives about 0.000061 and ends the
// run.
constexpr double minStepFactor = 0.0001;
// Every run is preceded by srand48 with this seed, so the random directions drawn for coincident
// points repeat and both kernels do the same work.
constexpr long drandSeed = 12345;

// The generated problem as the tool holds it and as plain arrays.
struct Problem {
    PointSet points;
    std::vector<float> given;         // x, y, z per point
    std::vector<std::int32_t> fixed;  // x, y, z flags per point
    // Entry i of first, second and length describes distance i: the zero-based indices of its two
    // points and the length wanted between them. The order is that of points.dists and must stay
    // so, since each correction builds on the earlier ones.
    std::vector<std::int32_t> first;
    std::vector<std::int32_t> second;
    std::vector<float> length;
};

// Returns the network for these parameters, building it on the first request only. The map owns
// each Problem through a pointer, so the returned reference stays valid while other networks are
// added.
const Problem &problemFor(int nodes, int distances, DistanceOrder order) {
    static std::map<std::tuple<int, int, int>, std::unique_ptr<Problem>> cache;
    std::unique_ptr<Problem> &slot = cache[{nodes, distances, static_cast<int>(order)}];
    if (slot) return *slot;
    slot.reset(new Problem);
    NetworkOptions options;
    options.nodeCount = nodes;
    options.distanceCount = distances;
    options.order = order;
    options.seed = 7;
    Network network;
    if (!makeNetwork(options, network)) std::abort();
    fillPointSet(network, slot->points);
    const PointSet &points = slot->points;
    for (int i = 0; i < points.coords.count; ++i) {
        const BtPoint &p = points.coords[i];
        const FlagSet &f = points.known[i];
        // Point i takes elements 3i to 3i+2 of both arrays, so point 4 starts at element 12.
        // bareRelax relies on this layout for its pointers and for the restore.
        slot->given.insert(slot->given.end(), {p.x, p.y, p.z});
        slot->fixed.insert(slot->fixed.end(), {f.x, f.y, f.z});
    }
    for (int i = 0; i < points.dists.count; ++i) {
        slot->first.push_back(points.dists[i].point1);
        slot->second.push_back(points.dists[i].point2);
        slot->length.push_back(points.dists[i].length);
    }
    return *slot;
}

struct BareResult {
    float meanError;
    float maxError;
    int maxPoint1;
    int maxPoint2;
    int passes;
};

// The relaxation written out on plain arrays: one sweep over the distances, the restore, the
// stop rule, each step the same float operation as in the tool.
BareResult bareRelax(const Problem &problem, std::vector<float> &pos) {
    const int n = static_cast<int>(problem.given.size() / 3);
    const int m = static_cast<int>(problem.length.size());
    const float *given = problem.given.data();
    const std::int32_t *fixed = problem.fixed.data();
    const std::int32_t *first = problem.first.data();
    const std::int32_t *second = problem.second.data();
    const float *length = problem.length.data();
    pos.assign(problem.given.begin(), problem.given.end());
    float *at = pos.data();
    // Converted once so that the mean is a float division. With no distances the mean is NaN,
    // which never compares as smaller, so the run still ends through the halvings.
    const float count = static_cast<float>(m);
    float step = 1.0f;
    float best = FLT_MAX;
    for (int pass = 1;; ++pass) {
        float sum = 0.0f;
        // Starting below zero lets the first distance set the maximum and its two points even when
        // its error is exactly 0.
        float maxError = -1.0f;
        int max1 = 0;
        int max2 = 0;
        for (int i = 0; i < m; ++i) {
            float *p = at + 3 * first[i];
            float *q = at + 3 * second[i];
            float dx = p[0] - q[0];
            float dy = p[1] - q[1];
            float dz = p[2] - q[2];
            const float len = sqrtf((dx * dx + dy * dy) + dz * dz);
            float divisor = len;
            // Coincident points have no direction to move along, so a random one is drawn, z first
            // and x last; another order would give the numbers to other axes. Only the divisor is
            // replaced: len stays 0, and the error is therefore the full wanted length, negated.
            if (len == 0.0f) {
                dz = static_cast<float>(drand48());
                dy = static_cast<float>(drand48());
                dx = static_cast<float>(drand48());
                divisor = sqrtf((dx * dx + dy * dy) + dz * dz);
            }
            const float r = len - length[i];
            if (std::fabs(r) > maxError) {
                maxError = std::fabs(r);
                max1 = first[i];
                max2 = second[i];
            }
            sum = sum + r * r;
            // Each end takes half of the error. Points at x = 5 and x = 0 with a wanted length of
            // 3 give r = 2 and, at step 1, ux = 1 * -0.5 * 2 = -1; they move to 4 and 1, which are
            // 3 apart. Regrouping the factors could change the rounding and break the bitwise
            // comparison.
            const float ux = dx / divisor * -0.5f * r * step;
            const float uy = dy / divisor * -0.5f * r * step;
            const float uz = dz / divisor * -0.5f * r * step;
            // The move takes effect at once, so later distances in the same pass start from the
            // new positions.
            p[0] += ux;
            p[1] += uy;
            p[2] += uz;
            q[0] -= ux;
            q[1] -= uy;
            q[2] -= uz;
        }
        // Fixed coordinates move during the sweep like the others and are put back only here,
        // after all distances. The errors summed above were measured before this restore.
        for (int j = 0; j < 3 * n; ++j)
            if (fixed[j] != 0) at[j] = given[j];
        const float mean = sum / count;
        // The mean is that of the squared errors, each taken just before its own correction. An
        // equal mean counts as no improvement; the step is then halved, while the positions are
        // kept as they are.
        if (mean < best) {
            best = mean;
        } else {
            step = step * 0.5f;
            if (static_cast<double>(step) < minStepFactor)
                return BareResult{mean, maxError, max1, max2, pass};
        }
    }
}

// The observer's context must point to an int; it goes up by one per call and is never reset here.
void countPass(void *context, int, float, float) {
    ++*static_cast<int *>(context);
}

// Stricter than ==: 0.0 and -0.0 differ, while two NaNs with the same bits match.
bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Runs both once and compares every bit of the outcome; the benchmark is void if they differ.
bool bareMatchesTool(const Problem &problem) {
    int passes = 0;
    PassObserver observer;
    observer.passDone = countPass;
    observer.context = &passes;
    BtDArray<BtPoint> fitted;
    srand48(drandSeed);
    const FitSummary tool = relaxPoints(problem.points.dists, problem.points.coords,
                                        problem.points.known, fitted, &observer);
    std::vector<float> pos;
    srand48(drandSeed);
    const BareResult bare = bareRelax(problem, pos);
    // The size test comes before the memcmp below, which would otherwise read past the shorter
    // array. That memcmp also takes each BtPoint as three adjacent floats in the order x, y, z.
    if (bare.passes != passes || !sameBits(tool.meanError, bare.meanError) ||
        !sameBits(tool.maxError, bare.maxError) || tool.maxPoint1 != bare.maxPoint1 ||
        tool.maxPoint2 != bare.maxPoint2 ||
        static_cast<std::size_t>(fitted.count) * 3 != pos.size())
        return false;
    return std::memcmp(fitted.items, pos.data(), pos.size() * sizeof(float)) == 0;
}

// Takes the pass count of one iteration, which holds for all of them because each is reseeded. The
// inverted rate is time divided by updates: 100 passes over 100,000 distances are 10 million
// updates, so 0.05 s per iteration shows as 5 ns.
void reportUpdates(benchmark::State &state, int passes, int distances) {
    const double updates = static_cast<double>(passes) * distances;
    state.counters["passes"] = passes;
    state.counters["update"] =
        benchmark::Counter(updates * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

DistanceOrder orderOf(const benchmark::State &state) {
    return state.range(2) == 0 ? DistanceOrder::shuffled : DistanceOrder::byPoint;
}

void BM_RelaxPoints(benchmark::State &state) {
    const Problem &problem = problemFor(static_cast<int>(state.range(0)),
                                        static_cast<int>(state.range(1)), orderOf(state));
    // Checked before the timing loop, so the two extra runs do not enter the figures.
    if (!bareMatchesTool(problem)) {
        state.SkipWithError("the bare loop and relaxPoints disagree");
        return;
    }
    int passes = 0;
    PassObserver observer;
    observer.passDone = countPass;
    observer.context = &passes;
    for (auto _ : state) {
        // countPass only adds, so without this the count would grow over the iterations and no
        // longer be that of one run.
        passes = 0;
        BtDArray<BtPoint> fitted;
        srand48(drandSeed);
        const FitSummary summary = relaxPoints(problem.points.dists, problem.points.coords,
                                               problem.points.known, fitted, &observer);
        benchmark::DoNotOptimize(summary);
        benchmark::DoNotOptimize(fitted.items);
    }
    reportUpdates(state, passes, problem.points.dists.count);
}

void BM_BareRelax(benchmark::State &state) {
    const Problem &problem = problemFor(static_cast<int>(state.range(0)),
                                        static_cast<int>(state.range(1)), orderOf(state));
    int passes = 0;
    // Kept outside the loop so that bareRelax can refill the same storage in each iteration.
    std::vector<float> pos;
    for (auto _ : state) {
        srand48(drandSeed);
        const BareResult result = bareRelax(problem, pos);
        passes = result.passes;
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(pos.data());
    }
    reportUpdates(state, passes, static_cast<int>(problem.length.size()));
}

}  // namespace

int main(int argc, char **argv) {
    // nodes, distances, order (0 shuffled, 1 point by point); each kernel beside its baseline.
    const std::vector<std::vector<std::int64_t>> networks = {
        {10000, 100000, 0},
        {10000, 100000, 1},
        {10000, 1000000, 0},
        {100000, 1000000, 0},
    };
    for (const std::vector<std::int64_t> &args : networks) {
        benchmark::RegisterBenchmark("relaxPoints", BM_RelaxPoints)
            ->Args(args)
            ->ArgNames({"nodes", "dists", "byPoint"})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();  // relaxPoints may add up its sums on a helper thread
        benchmark::RegisterBenchmark("bareRelax", BM_BareRelax)
            ->Args(args)
            ->ArgNames({"nodes", "dists", "byPoint"})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();  // relaxPoints may add up its sums on a helper thread
    }
    benchmark::Initialize(&argc, argv);
    // Initialize takes out the options it knows; whatever is left is reported and ends the program
    // before any network is built.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
