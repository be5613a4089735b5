// The misplaced-point detector on a 100,000-point / 500,000-distance network beside reading the
// network, the baseline it must add little to: a clean fit (no candidate, one pass over the
// distances), a fit with 100 points mirrored through the plane of their neighbours, and one
// with 10,000 points pushed 2 units off, where every candidate is solved. Reading is measured
// on the file's text held in memory, as trilax-inspect parses it once it has read the file, so
// the baseline leaves the disk out and errs on the small side.
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench/network.h"
#include "fitting/pointset.h"
#include "inspect/geometry.h"
#include "inspect/load.h"
#include "inspect/misplaced.h"

namespace {

constexpr double lengthNoise = 0.01;
constexpr double critical = 3.29;

// A fit: the true positions with some points moved, and the statistic of every distance as
// its residual over the lengths' sigma.
struct Fit {
    BtDArray<BtPoint> positions;
    std::vector<double> statistic;
    int moved = 0;
};

// The network's parameter file as text, read once, and three fits of it.
class Problem {
  public:
    Problem() {
        NetworkOptions options;
        options.nodeCount = 100000;
        options.distanceCount = 500000;
        options.lengthNoise = lengthNoise;
        options.seed = 11;
        if (!makeNetwork(options, network)) std::abort();
        std::ostringstream file;
        writeParameterFile(network, file);
        text = file.str();
        std::ostringstream messages;
        if (!loadParameterText(text, "network.par", points, messages)) std::abort();
        neighbours.resize(network.truth.size());
        for (const NetworkDistance &d : network.distances) {
            neighbours[d.point1].push_back(d.point2);
            neighbours[d.point2].push_back(d.point1);
        }
        makeFit(clean, 0, 0.0);
        makeFit(mirrored, 100, 0.0);
        makeFit(pushed, 10000, 2.0);
    }
    std::string text;
    Network network;
    PointSet points;
    Fit clean, mirrored, pushed;

  private:
    std::vector<std::vector<int>> neighbours;

    // Every (count / points)-th free point moved: pushed `push` along x, y and z, or mirrored
    // through the least-squares plane of its neighbours when `push` is 0.
    void makeFit(Fit &fit, int count, double push) {
        const int n = static_cast<int>(network.truth.size());
        BtDArray<BtPoint> positions(n);
        for (int i = 0; i < n; ++i)
            positions[i] = stored(network.truth[i]);
        for (int i = 0; count > 0 && i < n; i += n / count) {
            if (network.anchor[i] != 0) continue;
            NetworkPoint at = network.truth[i];
            if (push > 0.0) {
                const double step = push / std::sqrt(3.0);
                at = NetworkPoint{at.x + step, at.y - step, at.z + step};
            } else {
                at = mirrorImage(i);
            }
            positions[i] = stored(at);
            ++fit.moved;
        }
        fit.positions.swap(positions);
        const double sigma = lengthNoise / std::sqrt(3.0);
        for (int k = 0; k < points.dists.count; ++k) {
            const Dist &d = points.dists[k];
            const BtPoint &a = fit.positions[d.point1], &b = fit.positions[d.point2];
            const double dx = static_cast<double>(a.x) - b.x, dy = static_cast<double>(a.y) - b.y,
                         dz = static_cast<double>(a.z) - b.z;
            fit.statistic.push_back((std::sqrt(dx * dx + dy * dy + dz * dz) - d.length) / sigma);
        }
    }

    NetworkPoint mirrorImage(int point) const {
        const std::vector<int> &near = neighbours[point];
        double centre[3] = {0, 0, 0};
        for (int j : near) {
            centre[0] += network.truth[j].x / near.size();
            centre[1] += network.truth[j].y / near.size();
            centre[2] += network.truth[j].z / near.size();
        }
        double scatter[9] = {0};
        for (int j : near) {
            const NetworkPoint &q = network.truth[j];
            const double d[3] = {q.x - centre[0], q.y - centre[1], q.z - centre[2]};
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b)
                    scatter[a * 3 + b] += d[a] * d[b];
        }
        double values[3], directions[9];
        symmetricEigen(scatter, 3, values, directions);
        const NetworkPoint &p = network.truth[point];
        const double height = (p.x - centre[0]) * directions[0] +
                              (p.y - centre[1]) * directions[1] + (p.z - centre[2]) * directions[2];
        return NetworkPoint{p.x - 2 * height * directions[0], p.y - 2 * height * directions[1],
                            p.z - 2 * height * directions[2]};
    }

    static BtPoint stored(const NetworkPoint &p) {
        return BtPoint{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
    }
};

const Problem &problem() {
    static const Problem instance;
    return instance;
}

// The detector and its report on one fit; counters: points moved and points named.
void detectOn(benchmark::State &state, const Fit &fit) {
    const Problem &network = problem();
    const std::vector<double> noWeights;
    std::ostringstream report;
    std::size_t named = 0;
    for (auto _ : state) {
        const BtMisplacedInput input{network.points.dists, fit.positions, network.points.known,
                                     fit.statistic,        critical,      noWeights};
        const std::vector<BtMisplacedPoint> points = findMisplacedPoints(input);
        report.str("");
        printMisplacedPoints(report, points);
        named = points.size();
        benchmark::DoNotOptimize(points.data());
    }
    state.counters["moved"] = fit.moved;
    state.counters["named"] = static_cast<double>(named);
}

void BM_ParseAsInspect(benchmark::State &state) {
    const Problem &network = problem();
    std::ostringstream messages;
    for (auto _ : state) {
        PointSet points;
        if (!loadParameterText(network.text, "network.par", points, messages)) {
            state.SkipWithError("the reader stopped");
            return;
        }
        benchmark::DoNotOptimize(points.dists.items);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(network.text.size()) *
                            static_cast<std::int64_t>(state.iterations()));
}

void BM_MisplacedCleanFit(benchmark::State &state) {
    detectOn(state, problem().clean);
}
void BM_MisplacedHundredMirrored(benchmark::State &state) {
    detectOn(state, problem().mirrored);
}
void BM_MisplacedTenThousandPushed(benchmark::State &state) {
    detectOn(state, problem().pushed);
}

BENCHMARK(BM_ParseAsInspect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MisplacedCleanFit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MisplacedHundredMirrored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MisplacedTenThousandPushed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
