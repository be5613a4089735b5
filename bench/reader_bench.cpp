// The parameter-file reader against a bare loop of standard stream extractions over the same
// file (a letter, then the item's numbers), both through std::ifstream in the classic locale.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <unistd.h>

#include "bench/network.h"
#include "fitting/pointset.h"
#include "fitting/reader.h"

namespace {

// A generated parameter file in the temporary directory, removed at exit.
class ParameterFile {
  public:
    // mkstemp creates the file and puts its unique name into pattern. The descriptor is closed at
    // once because the network is written through the path. Any failure aborts, so a constructed
    // object has a written file behind it.
    ParameterFile(int nodes, int distances) {
        char pattern[] = "/tmp/trilax_reader_bench_XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0) std::abort();
        close(fd);
        path = pattern;
        NetworkOptions options;
        options.nodeCount = nodes;
        options.distanceCount = distances;
        options.seed = 3;
        Network network;
        if (!makeNetwork(options, network) || !writeParameterFile(network, path.c_str()))
            std::abort();
        // Opening at the end makes tellg give the file's size, which both benchmarks turn into
        // bytes per second.
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        bytes = static_cast<std::int64_t>(in.tellg());
    }
    ~ParameterFile() { std::remove(path.c_str()); }

    std::string path;
    std::int64_t bytes = 0;
};

// The file is made on the first call and then shared, so both benchmarks read the same bytes. They
// call this before their timing loops, which keeps the generation out of the figures.
const ParameterFile &millionDistances() {
    static const ParameterFile file(10000, 1000000);
    return file;
}

void BM_ReadParameterFile(benchmark::State &state) {
    const ParameterFile &file = millionDistances();
    std::ostringstream messages;
    for (auto _ : state) {
        // Opening the file is timed here and in the bare loop alike, so it does not tilt the
        // comparison.
        std::ifstream in(file.path);
        in.imbue(std::locale::classic());
        PointSet points;
        if (readParameterFile(in, points, messages) != ReadOutcome::complete) {
            state.SkipWithError("the reader stopped");
            return;
        }
        benchmark::DoNotOptimize(points.dists.items);
    }
    state.SetBytesProcessed(file.bytes * static_cast<std::int64_t>(state.iterations()));
}

void BM_BareExtraction(benchmark::State &state) {
    const ParameterFile &file = millionDistances();
    for (auto _ : state) {
        std::ifstream in(file.path);
        in.imbue(std::locale::classic());
        int count = 0;
        in >> count;
        int point1 = 0;
        int point2 = 0;
        double value = 0.0;
        double y = 0.0;
        double z = 0.0;
        double total = 0.0;
        char letter = 0;
        // Extraction skips white space, line ends included, so the loop goes from item to item and
        // stops when no further letter can be read.
        while (in >> letter) {
            switch (letter) {
            case 'd': in >> point1 >> point2 >> value; break;
            case 'e': in >> point1 >> value >> y >> z; break;
            case 'x':
            case 'y':
            case 'z': in >> point1 >> value; break;
            case '#': in.ignore(std::numeric_limits<std::streamsize>::max(), '\n'); break;
            default: state.SkipWithError("unexpected item"); return;
            }
            // The sum only gives the parsed numbers a use: an 'e' item adds just its first
            // coordinate, and a '#' line adds the previous value again.
            total += value;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(file.bytes * static_cast<std::int64_t>(state.iterations()));
}

BENCHMARK(BM_ReadParameterFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareExtraction)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
