// Network generation: uniform points, a grid for near-linear neighbour search, and the text of
// the parameter file.
#include "bench/network.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <unordered_set>

namespace {

constexpr int coordinateDecimals = 3;
constexpr int lengthDecimals = 4;

// splitmix64: small, fast, and the same sequence on every platform, unlike the standard
// distributions.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    // Uniform in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

    // Uniform in [-half, half).
    double centred(double half) { return (2.0 * unit() - 1.0) * half; }

    // Uniform in [0, n), n >= 1.
    std::uint64_t below(std::uint64_t n) { return next() % n; }

  private:
    std::uint64_t state;
};

// The value that the file's text for `value` with `decimals` decimals reads back as.
double roundAsWritten(double value, int decimals) {
    char text[64];
    const std::to_chars_result end =
        std::to_chars(text, text + sizeof text - 1, value, std::chars_format::fixed, decimals);
    if (end.ec != std::errc()) return value;  // too wide for the buffer: never in practice
    *end.ptr = '\0';
    return std::strtod(text, nullptr);
}

double squaredDistance(const NetworkPoint &a, const NetworkPoint &b) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    const double dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Points bucketed into cubic cells over their bounding box.
class Grid {
  public:
    Grid(const std::vector<NetworkPoint> &points, double wantedCell) {
        NetworkPoint high = points[0];
        origin = points[0];
        for (const NetworkPoint &p : points) {
            origin.x = std::min(origin.x, p.x), high.x = std::max(high.x, p.x);
            origin.y = std::min(origin.y, p.y), high.y = std::max(high.y, p.y);
            origin.z = std::min(origin.z, p.z), high.z = std::max(high.z, p.z);
        }
        const double extent[3] = {high.x - origin.x, high.y - origin.y, high.z - origin.z};
        // Cells per axis: enough for the wanted size, at most about one per point in all.
        const double limit = std::cbrt(static_cast<double>(points.size())) + 1.0;
        cell = wantedCell;
        for (int axis = 0; axis < 3; ++axis)
            cell = std::max(cell, extent[axis] / limit);
        if (!(cell > 0.0)) cell = 1.0;
        for (int axis = 0; axis < 3; ++axis)
            size[axis] = std::max(1, static_cast<int>(std::ceil(extent[axis] / cell)));

        const std::size_t cellCount = static_cast<std::size_t>(size[0]) * size[1] * size[2];
        start.assign(cellCount + 1, 0);
        std::vector<std::size_t> home(points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            int c[3];
            cellOf(points[i], c);
            home[i] = index(c);
            ++start[home[i] + 1];
        }
        for (std::size_t c = 0; c < cellCount; ++c)
            start[c + 1] += start[c];
        members.resize(points.size());
        std::vector<std::int32_t> fill(start.begin(), start.end() - 1);
        for (std::size_t i = 0; i < points.size(); ++i)
            members[fill[home[i]]++] = static_cast<std::int32_t>(i);
    }

    void cellOf(const NetworkPoint &p, int c[3]) const {
        const double offset[3] = {p.x - origin.x, p.y - origin.y, p.z - origin.z};
        for (int axis = 0; axis < 3; ++axis)
            c[axis] = std::min(size[axis] - 1, std::max(0, static_cast<int>(offset[axis] / cell)));
    }

    // Calls visit(j) for every point in the cells at Chebyshev distance exactly `ring` from
    // cell `c`; returns true when the cube of cells within `ring` covers the whole grid.
    template <typename Visit> bool visitRing(const int c[3], int ring, Visit visit) const {
        for (int dz = -ring; dz <= ring; ++dz) {
            for (int dy = -ring; dy <= ring; ++dy) {
                for (int dx = -ring; dx <= ring; ++dx) {
                    if (std::max(std::abs(dx), std::max(std::abs(dy), std::abs(dz))) != ring)
                        continue;
                    const int at[3] = {c[0] + dx, c[1] + dy, c[2] + dz};
                    if (at[0] < 0 || at[1] < 0 || at[2] < 0 || at[0] >= size[0] ||
                        at[1] >= size[1] || at[2] >= size[2])
                        continue;
                    const std::size_t cellIndex = index(at);
                    for (std::int32_t m = start[cellIndex]; m < start[cellIndex + 1]; ++m)
                        visit(members[m]);
                }
            }
        }
        for (int axis = 0; axis < 3; ++axis)
            if (c[axis] - ring > 0 || c[axis] + ring < size[axis] - 1) return false;
        return true;
    }

    double cellSize() const { return cell; }

  private:
    std::size_t index(const int c[3]) const {
        return (static_cast<std::size_t>(c[2]) * size[1] + c[1]) * size[0] + c[0];
    }

    NetworkPoint origin;
    double cell;
    int size[3];
    std::vector<std::int32_t> start;
    std::vector<std::int32_t> members;
};

struct Candidate {
    double squared;
    std::int32_t point;
    bool operator<(const Candidate &other) const {
        return squared < other.squared || (squared == other.squared && point < other.point);
    }
};

// The k nearest other points of every point, nearest first, k per point in one block.
std::vector<std::int32_t> nearestNeighbours(const std::vector<NetworkPoint> &points, int k) {
    const std::size_t n = points.size();
    // Cells holding about k points each, so one ring around the home cell usually does.
    NetworkPoint low = points[0], high = points[0];
    for (const NetworkPoint &p : points) {
        low.x = std::min(low.x, p.x), high.x = std::max(high.x, p.x);
        low.y = std::min(low.y, p.y), high.y = std::max(high.y, p.y);
        low.z = std::min(low.z, p.z), high.z = std::max(high.z, p.z);
    }
    const double volume = std::max(high.x - low.x, 1e-9) * std::max(high.y - low.y, 1e-9) *
                          std::max(high.z - low.z, 1e-9);
    const Grid grid(points, std::cbrt(volume / static_cast<double>(n) * k));
    std::vector<std::int32_t> lists(n * static_cast<std::size_t>(k));
    std::vector<Candidate> found;
    for (std::size_t i = 0; i < n; ++i) {
        found.clear();
        int home[3];
        grid.cellOf(points[i], home);
        for (int ring = 0;; ++ring) {
            const bool whole = grid.visitRing(home, ring, [&](std::int32_t j) {
                if (static_cast<std::size_t>(j) != i)
                    found.push_back(Candidate{squaredDistance(points[i], points[j]), j});
            });
            if (found.size() >= static_cast<std::size_t>(k)) {
                std::nth_element(found.begin(), found.begin() + (k - 1), found.end());
                // Anything outside the searched cells lies at least ring cells away.
                const double reach = ring * grid.cellSize();
                if (whole || found[k - 1].squared < reach * reach) break;
            } else if (whole) {
                break;  // fewer than k others exist; the caller never asks for that
            }
        }
        std::sort(found.begin(), found.begin() + k);
        for (int r = 0; r < k; ++r)
            lists[i * k + r] = found[r].point;
    }
    return lists;
}

std::uint64_t pairKey(std::int32_t a, std::int32_t b) {
    const std::uint32_t low = static_cast<std::uint32_t>(std::min(a, b));
    const std::uint32_t high = static_cast<std::uint32_t>(std::max(a, b));
    return (static_cast<std::uint64_t>(low) << 32) | high;
}

// Pairs taken round by round from the k-nearest lists, each once, at most `wanted` of them
// (no limit when wanted is 0).
std::vector<NetworkDistance> nearestPairs(const std::vector<NetworkPoint> &points, int k,
                                          std::int64_t wanted) {
    const std::vector<std::int32_t> lists = nearestNeighbours(points, k);
    std::unordered_set<std::uint64_t> taken;
    std::vector<NetworkDistance> pairs;
    const std::size_t n = points.size();
    for (int r = 0; r < k; ++r) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::int32_t j = lists[i * k + r];
            if (!taken.insert(pairKey(static_cast<std::int32_t>(i), j)).second) continue;
            pairs.push_back(NetworkDistance{static_cast<std::int32_t>(i), j, 0.0});
            if (wanted > 0 && static_cast<std::int64_t>(pairs.size()) == wanted) return pairs;
        }
    }
    return pairs;
}

std::vector<NetworkDistance> pairsWithin(const std::vector<NetworkPoint> &points, double radius) {
    Grid grid(points, radius);
    std::vector<NetworkDistance> pairs;
    const double limit = radius * radius;
    // The grid may have widened its cells; search as many rings as the radius needs.
    const int rings = static_cast<int>(std::ceil(radius / grid.cellSize()));
    for (std::size_t i = 0; i < points.size(); ++i) {
        int home[3];
        grid.cellOf(points[i], home);
        const std::size_t first = pairs.size();
        for (int ring = 0; ring <= rings; ++ring) {
            grid.visitRing(home, ring, [&](std::int32_t j) {
                if (static_cast<std::size_t>(j) > i &&
                    squaredDistance(points[i], points[j]) < limit)
                    pairs.push_back(NetworkDistance{static_cast<std::int32_t>(i), j, 0.0});
            });
        }
        std::sort(
            pairs.begin() + first, pairs.end(),
            [](const NetworkDistance &a, const NetworkDistance &b) { return a.point2 < b.point2; });
    }
    return pairs;
}

// Appends the parameter file text to `text`, handing full blocks to `out`.
class TextOut {
  public:
    explicit TextOut(std::ostream &out) : out(out) { text.reserve(blockSize + 256); }
    ~TextOut() { flush(); }

    void put(const char *chars) { text.append(chars); }
    void put(char ch) { text.push_back(ch); }
    void putInt(std::int64_t value) {
        char digits[24];
        text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    }
    void putFixed(double value, int decimals) {
        char digits[400];
        const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value,
                                                       std::chars_format::fixed, decimals);
        text.append(digits, end.ptr);
    }
    void endLine() {
        text.push_back('\n');
        if (text.size() >= blockSize) flush();
    }
    void flush() {
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        text.clear();
    }

  private:
    static constexpr std::size_t blockSize = 1 << 16;
    std::ostream &out;
    std::string text;
};

}  // namespace

bool makeNetworkAt(const std::vector<NetworkPoint> &positions, const NetworkOptions &options,
                   Network &network) {
    network = Network();
    const std::int64_t n = static_cast<std::int64_t>(positions.size());
    if (n < 2 || options.anchorCount < 0 || options.anchorCount > n) return false;
    if (options.radius <= 0.0 && options.distanceCount <= 0 && options.neighbours < 1) return false;
    if (options.radius <= 0.0 && options.distanceCount > n * (n - 1) / 2) return false;

    Random random(options.seed);
    for (const NetworkPoint &p : positions)
        network.truth.push_back(NetworkPoint{roundAsWritten(p.x, coordinateDecimals),
                                             roundAsWritten(p.y, coordinateDecimals),
                                             roundAsWritten(p.z, coordinateDecimals)});

    // Anchors: the first anchorCount points, or the first anchorCount entries of a partial
    // shuffle of the indices.
    network.anchor.assign(positions.size(), 0);
    std::vector<std::int32_t> order(positions.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<std::int32_t>(i);
    for (int a = 0; a < options.anchorCount; ++a) {
        if (!options.anchorsFirst) {
            const std::size_t pick = a + random.below(order.size() - a);
            std::swap(order[a], order[pick]);
        }
        network.anchor[order[a]] = 1;
    }

    for (std::size_t i = 0; i < positions.size(); ++i) {
        NetworkPoint at = network.truth[i];
        if (network.anchor[i] == 0) {
            at.x = roundAsWritten(at.x + random.centred(options.estimateNoise), coordinateDecimals);
            at.y = roundAsWritten(at.y + random.centred(options.estimateNoise), coordinateDecimals);
            at.z = roundAsWritten(at.z + random.centred(options.estimateNoise), coordinateDecimals);
        }
        network.start.push_back(at);
    }

    std::vector<NetworkDistance> pairs;
    if (options.radius > 0.0) {
        pairs = pairsWithin(network.truth, options.radius);
    } else {
        int k = std::max(1, options.neighbours);
        if (options.distanceCount > 0)
            k = std::max<std::int64_t>(k, (2 * options.distanceCount + n - 1) / n + 2);
        for (;;) {
            k = static_cast<int>(std::min<std::int64_t>(k, n - 1));
            pairs = nearestPairs(network.truth, k, options.distanceCount);
            if (options.distanceCount <= 0 ||
                static_cast<std::int64_t>(pairs.size()) == options.distanceCount || k == n - 1)
                break;
            k *= 2;
        }
    }

    switch (options.order) {
    case DistanceOrder::shuffled:
        for (std::size_t i = pairs.size(); i > 1; --i)
            std::swap(pairs[i - 1], pairs[random.below(i)]);
        for (NetworkDistance &pair : pairs)
            if (random.next() & 1) std::swap(pair.point1, pair.point2);
        break;
    case DistanceOrder::byPoint:
        for (NetworkDistance &pair : pairs)
            if (pair.point1 > pair.point2) std::swap(pair.point1, pair.point2);
        std::sort(pairs.begin(), pairs.end(),
                  [](const NetworkDistance &a, const NetworkDistance &b) {
                      return a.point1 < b.point1 || (a.point1 == b.point1 && a.point2 < b.point2);
                  });
        break;
    }

    for (NetworkDistance &pair : pairs) {
        const double length =
            std::sqrt(squaredDistance(network.truth[pair.point1], network.truth[pair.point2]));
        pair.length = roundAsWritten(length + random.centred(options.lengthNoise), lengthDecimals);
    }
    network.distances.swap(pairs);
    return true;
}

bool makeNetwork(const NetworkOptions &options, Network &network) {
    network = Network();
    if (options.nodeCount < 2 || !(options.side > 0.0)) return false;
    // Positions come from their own stream, so the other options do not move the points.
    Random random(options.seed ^ 0x5bd1e9955bd1e995ULL);
    std::vector<NetworkPoint> positions(static_cast<std::size_t>(options.nodeCount));
    for (NetworkPoint &p : positions) {
        p.x = random.unit() * options.side;
        p.y = random.unit() * options.side;
        p.z = random.unit() * options.side;
    }
    return makeNetworkAt(positions, options, network);
}

bool readStructureAtoms(const char *path, bool alphaOnly, std::vector<NetworkPoint> &atoms) {
    atoms.clear();
    std::ifstream in(path);
    if (!in.is_open()) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 6, "ENDMDL") == 0) break;  // first model only
        const bool atom = line.compare(0, 6, "ATOM  ") == 0;
        if (!atom && line.compare(0, 6, "HETATM") != 0) continue;
        if (line.size() < 54) continue;
        if (line[16] != ' ' && line[16] != 'A') continue;  // first alternate location only
        if (alphaOnly && (!atom || line.compare(12, 4, " CA ") != 0)) continue;
        NetworkPoint p;
        p.x = std::strtod(line.substr(30, 8).c_str(), nullptr);
        p.y = std::strtod(line.substr(38, 8).c_str(), nullptr);
        p.z = std::strtod(line.substr(46, 8).c_str(), nullptr);
        atoms.push_back(p);
    }
    return !atoms.empty();
}

void writeParameterFile(const Network &network, std::ostream &out) {
    TextOut text(out);
    const std::size_t n = network.truth.size();
    text.putInt(static_cast<std::int64_t>(n));
    text.endLine();
    std::int64_t anchors = 0;
    for (char a : network.anchor)
        anchors += a != 0;
    text.put("# generated network: ");
    text.putInt(static_cast<std::int64_t>(n));
    text.put(" points, ");
    text.putInt(anchors);
    text.put(" anchors, ");
    text.putInt(static_cast<std::int64_t>(network.distances.size()));
    text.put(" distances");
    text.endLine();
    for (std::size_t i = 0; i < n; ++i) {
        const NetworkPoint &p = network.start[i];
        const std::int64_t number = static_cast<std::int64_t>(i) + 1;
        if (network.anchor[i] != 0) {
            const double values[3] = {p.x, p.y, p.z};
            for (int axis = 0; axis < 3; ++axis) {
                text.put("xyz"[axis]);
                text.put(' ');
                text.putInt(number);
                text.put(' ');
                text.putFixed(values[axis], coordinateDecimals);
                text.endLine();
            }
        } else {
            text.put("e ");
            text.putInt(number);
            text.put(' ');
            text.putFixed(p.x, coordinateDecimals);
            text.put(' ');
            text.putFixed(p.y, coordinateDecimals);
            text.put(' ');
            text.putFixed(p.z, coordinateDecimals);
            text.endLine();
        }
    }
    for (const NetworkDistance &d : network.distances) {
        text.put("d ");
        text.putInt(d.point1 + 1);
        text.put(' ');
        text.putInt(d.point2 + 1);
        text.put(' ');
        text.putFixed(d.length, lengthDecimals);
        text.endLine();
    }
}

bool writeParameterFile(const Network &network, const char *path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) return false;
    writeParameterFile(network, out);
    out.close();
    return !out.fail();
}

bool writeTruthFile(const Network &network, const char *path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) return false;
    {
        TextOut text(out);
        text.putInt(static_cast<std::int64_t>(network.truth.size()));
        text.endLine();
        for (std::size_t i = 0; i < network.truth.size(); ++i) {
            const NetworkPoint &p = network.truth[i];
            const double values[3] = {p.x, p.y, p.z};
            for (int axis = 0; axis < 3; ++axis) {
                text.put("xyz"[axis]);
                text.put(' ');
                text.putInt(static_cast<std::int64_t>(i) + 1);
                text.put(' ');
                text.putFixed(values[axis], coordinateDecimals);
                text.endLine();
            }
        }
    }
    out.close();
    return !out.fail();
}

void fillPointSet(const Network &network, PointSet &points) {
    const int n = static_cast<int>(network.truth.size());
    points.pointCount = n;
    BtDArray<BtPoint> coords(n);
    BtDArray<FlagSet> known(n);
    BtDArray<bool> estimated(n);
    for (int i = 0; i < n; ++i) {
        const NetworkPoint &p = network.start[i];
        coords[i] =
            BtPoint{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
        if (network.anchor[i] != 0)
            known[i] = FlagSet{1, 1, 1};
        else
            estimated[i] = true;
    }
    const int m = static_cast<int>(network.distances.size());
    BtDArray<Dist> dists(m);
    for (int i = 0; i < m; ++i) {
        const NetworkDistance &d = network.distances[i];
        dists[i] = Dist{d.point1, d.point2, static_cast<float>(d.length)};
    }
    points.coords.swap(coords);
    points.known.swap(known);
    points.estimated.swap(estimated);
    points.dists.swap(dists);
}

std::uint64_t pointSetBytes(const PointSet &points) {
    return static_cast<std::uint64_t>(points.coords.count) * sizeof(BtPoint) +
           static_cast<std::uint64_t>(points.known.count) * sizeof(FlagSet) +
           static_cast<std::uint64_t>(points.estimated.count) * sizeof(bool) +
           static_cast<std::uint64_t>(points.dists.count) * sizeof(Dist);
}
