// Both distance listings of a run (before and after fitting) for a 500,000-distance network,
// into a discarding stream, into /dev/null through std::ofstream and through the tool's console
// buffer on file descriptor 2, beside the bare baseline: fprintf with the listing's C format on
// a fully buffered FILE.
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <unistd.h>

#include "bench/network.h"
#include "fitting/console.h"
#include "fitting/pointset.h"
#include "fitting/report.h"

namespace {

constexpr int listingNodes = 50000;
constexpr int listingDistances = 500000;

// The network, its start positions and, standing in for fitted ones, its true positions.
struct Listings {
    PointSet points;
    BtDArray<BtPoint> fitted;
};

const Listings &listings() {
    static Listings *made = nullptr;
    if (made != nullptr) return *made;
    made = new Listings;
    NetworkOptions options;
    options.nodeCount = listingNodes;
    options.distanceCount = listingDistances;
    options.lengthNoise = 0.01;
    options.seed = 5;
    Network network;
    if (!makeNetwork(options, network)) std::abort();
    fillPointSet(network, made->points);
    BtDArray<BtPoint> fitted(static_cast<int>(network.truth.size()));
    for (int i = 0; i < fitted.count; ++i) {
        const NetworkPoint &p = network.truth[i];
        fitted[i] =
            BtPoint{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
    }
    made->fitted.swap(fitted);
    return *made;
}

// Accepts everything and keeps nothing.
class NullBuffer : public std::streambuf {
  protected:
    int_type overflow(int_type ch) override { return traits_type::not_eof(ch); }
    std::streamsize xsputn(const char *, std::streamsize n) override { return n; }
};

// The listing line written with the C format it is defined by.
void printBare(std::FILE *out, const BtDArray<Dist> &dists, const BtDArray<BtPoint> &at) {
    for (int i = 0; i < dists.count; ++i) {
        const Dist &d = dists[i];
        const BtPoint &p = at[d.point1];
        const BtPoint &q = at[d.point2];
        const float dx = p.x - q.x;
        const float dy = p.y - q.y;
        const float dz = p.z - q.z;
        const float length = sqrtf((dx * dx + dy * dy) + dz * dz);
        std::fprintf(out, "%2d<->%2d: %20.4f - %20.4f = %20.4f\n", d.point1 + 1, d.point2 + 1,
                     static_cast<double>(length), static_cast<double>(d.length),
                     static_cast<double>(length - d.length));
    }
}

// True when printDistances writes exactly what the C format gives, for both listings.
bool listingMatchesFormat(const Listings &set) {
    std::ostringstream tool;
    printDistances(tool, set.points.dists, set.points.coords);
    printDistances(tool, set.points.dists, set.fitted);
    char *text = nullptr;
    std::size_t size = 0;
    std::FILE *bare = open_memstream(&text, &size);
    if (bare == nullptr) return false;
    printBare(bare, set.points.dists, set.points.coords);
    printBare(bare, set.points.dists, set.fitted);
    std::fclose(bare);
    const bool same = tool.str() == std::string(text, size);
    std::free(text);
    return same;
}

void reportLines(benchmark::State &state, const Listings &set) {
    state.SetItemsProcessed(2 * static_cast<std::int64_t>(set.points.dists.count) *
                            static_cast<std::int64_t>(state.iterations()));
}

void BM_ListingsToSink(benchmark::State &state) {
    const Listings &set = listings();
    if (!listingMatchesFormat(set)) {
        state.SkipWithError("printDistances differs from the C format");
        return;
    }
    NullBuffer sink;
    std::ostream out(&sink);
    for (auto _ : state) {
        printDistances(out, set.points.dists, set.points.coords);
        printDistances(out, set.points.dists, set.fitted);
    }
    reportLines(state, set);
}

void BM_ListingsToDevNull(benchmark::State &state) {
    const Listings &set = listings();
    std::ofstream out("/dev/null");
    for (auto _ : state) {
        printDistances(out, set.points.dists, set.points.coords);
        printDistances(out, set.points.dists, set.fitted);
        out.flush();
    }
    reportLines(state, set);
}

// The tool's own path: std::cerr with the console buffer, file descriptor 2 on /dev/null for
// the time of the benchmark.
void BM_ListingsToConsole(benchmark::State &state) {
    const Listings &set = listings();
    const int saved = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    if (saved < 0 || null < 0 || dup2(null, 2) < 0) {
        state.SkipWithError("cannot send file descriptor 2 to /dev/null");
        return;
    }
    installConsoleBuffer();
    for (auto _ : state) {
        printDistances(std::cerr, set.points.dists, set.points.coords);
        printDistances(std::cerr, set.points.dists, set.fitted);
        flushConsole();
    }
    dup2(saved, 2);
    close(saved);
    close(null);
    reportLines(state, set);
}

void BM_BareFprintf(benchmark::State &state) {
    const Listings &set = listings();
    std::FILE *out = std::fopen("/dev/null", "w");
    if (out == nullptr) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    static char block[1 << 16];
    std::setvbuf(out, block, _IOFBF, sizeof block);
    for (auto _ : state) {
        printBare(out, set.points.dists, set.points.coords);
        printBare(out, set.points.dists, set.fitted);
        std::fflush(out);
    }
    std::fclose(out);
    reportLines(state, set);
}

BENCHMARK(BM_ListingsToSink)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingsToDevNull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingsToConsole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareFprintf)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
