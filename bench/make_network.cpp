// make_network: writes a generated fitting problem as a parameter file, for scripts and
// benchmarks. Prints one summary line on standard output.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/network.h"

namespace {

const char usageText[] =
    "Usage: make_network [options] <output params>\n"
    "  -n N          points, uniform in a cube (default 10000)\n"
    "  -k K          each point's K nearest others give the pairs (default 6)\n"
    "  -m M          exactly M distances (K grows as needed)\n"
    "  -r R          every pair closer than R instead of nearest neighbours\n"
    "  -s SEED       seed (default 1)\n"
    "  -a A          anchors with all three coordinates fixed (default 4)\n"
    "  -first        the anchors are the first A points, not picked at random\n"
    "  -side L       edge of the cube (default 100)\n"
    "  -noise E      estimates are true positions + uniform noise in [-E, E) (default 1)\n"
    "  -lnoise E     lengths are true lengths + uniform noise in [-E, E) (default 0)\n"
    "  -order O      shuffled (default) or point (listed point by point)\n"
    "  -pdb FILE     points at the atoms of a structure file instead of a cube\n"
    "  -alpha        with -pdb: C-alpha atoms only\n"
    "  -truth FILE   also write the true positions there, as a result file\n";

bool parseInteger(const char *text, long long low, long long high, long long &value) {
    char *end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

bool parseReal(const char *text, double &value) {
    char *end = nullptr;
    const double parsed = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(parsed >= 0.0)) return false;
    value = parsed;
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    NetworkOptions options;
    const char *output = nullptr;
    const char *structure = nullptr;
    const char *truthPath = nullptr;
    bool alphaOnly = false;
    for (int i = 1; i < argc; ++i) {
        const char *flag = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        long long integer = 0;
        bool ok = true;
        if (std::strcmp(flag, "-h") == 0) {
            std::fputs(usageText, stdout);
            return 0;
        }
        if (std::strcmp(flag, "-alpha") == 0) {
            alphaOnly = true;
            continue;
        }
        if (std::strcmp(flag, "-first") == 0) {
            options.anchorsFirst = true;
            continue;
        }
        if (flag[0] != '-') {
            if (output != nullptr) ok = false;
            output = flag;
            if (!ok) break;
            continue;
        }
        if (value == nullptr) {
            ok = false;
        } else if (std::strcmp(flag, "-n") == 0) {
            ok = parseInteger(value, 2, 2000000000, integer);
            options.nodeCount = static_cast<int>(integer);
        } else if (std::strcmp(flag, "-k") == 0) {
            ok = parseInteger(value, 1, 100000, integer);
            options.neighbours = static_cast<int>(integer);
        } else if (std::strcmp(flag, "-m") == 0) {
            ok = parseInteger(value, 1, 2000000000, integer);
            options.distanceCount = integer;
        } else if (std::strcmp(flag, "-s") == 0) {
            ok = parseInteger(value, 0, 0x7fffffffffffffffLL, integer);
            options.seed = static_cast<std::uint64_t>(integer);
        } else if (std::strcmp(flag, "-a") == 0) {
            ok = parseInteger(value, 0, 2000000000, integer);
            options.anchorCount = static_cast<int>(integer);
        } else if (std::strcmp(flag, "-r") == 0) {
            ok = parseReal(value, options.radius);
        } else if (std::strcmp(flag, "-side") == 0) {
            ok = parseReal(value, options.side);
        } else if (std::strcmp(flag, "-noise") == 0) {
            ok = parseReal(value, options.estimateNoise);
        } else if (std::strcmp(flag, "-lnoise") == 0) {
            ok = parseReal(value, options.lengthNoise);
        } else if (std::strcmp(flag, "-order") == 0) {
            if (std::strcmp(value, "shuffled") == 0)
                options.order = DistanceOrder::shuffled;
            else if (std::strcmp(value, "point") == 0)
                options.order = DistanceOrder::byPoint;
            else
                ok = false;
        } else if (std::strcmp(flag, "-pdb") == 0) {
            structure = value;
        } else if (std::strcmp(flag, "-truth") == 0) {
            truthPath = value;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "make_network: bad option %s\n%s", flag, usageText);
            return 2;
        }
        ++i;
    }
    if (output == nullptr) {
        std::fputs(usageText, stderr);
        return 2;
    }

    Network network;
    bool made = false;
    if (structure != nullptr) {
        std::vector<NetworkPoint> atoms;
        if (!readStructureAtoms(structure, alphaOnly, atoms)) {
            std::fprintf(stderr, "make_network: no atoms read from %s\n", structure);
            return 1;
        }
        made = makeNetworkAt(atoms, options, network);
    } else {
        made = makeNetwork(options, network);
    }
    if (!made) {
        std::fputs("make_network: these options give no network\n", stderr);
        return 1;
    }
    if (!writeParameterFile(network, output)) {
        std::fprintf(stderr, "make_network: couldn't write %s\n", output);
        return 1;
    }
    if (truthPath != nullptr && !writeTruthFile(network, truthPath)) {
        std::fprintf(stderr, "make_network: couldn't write %s\n", truthPath);
        return 1;
    }
    PointSet points;
    fillPointSet(network, points);
    std::printf("points %zu distances %zu pointset_bytes %llu\n", network.truth.size(),
                network.distances.size(), static_cast<unsigned long long>(pointSetBytes(points)));
    return 0;
}
