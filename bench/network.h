// Synthetic fitting problems for benchmarks: sensor networks in a cube and molecule-like point
// clouds, as parameter files or as point sets filled in memory.
#ifndef TRILAX_BENCH_NETWORK_H
#define TRILAX_BENCH_NETWORK_H

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "fitting/pointset.h"

// ---- Records -----------------------------------------------------------------------------

// A position in double precision, before it is stored as the tool stores it.
struct NetworkPoint {
    double x, y, z;
};

// One required distance: zero-based point indices and the length the file gives.
struct NetworkDistance {
    std::int32_t point1, point2;
    double length;
};

// How the distances are listed.
enum class DistanceOrder {
    shuffled,  // in random order with random orientation, as a field survey logs them
    byPoint,   // point by point: sorted by lower index, then higher, lower index first, as a
               // molecule's atom-by-atom listing
};

// A generated problem. Every value already has the precision of its text in the file (lengths
// 4 decimals, coordinates 3), so filling a point set directly and reading the written file
// give the same floats.
struct Network {
    std::vector<NetworkPoint> truth;  // true positions
    std::vector<NetworkPoint> start;  // anchors: true position; others: the noisy estimate
    std::vector<char> anchor;         // non-zero: all three coordinates fixed
    std::vector<NetworkDistance> distances;
};

// ---- Generation --------------------------------------------------------------------------

struct NetworkOptions {
    int nodeCount = 10000;           // points, placed uniformly in the cube [0, side)^3
    int anchorCount = 4;             // points with all three coordinates fixed, picked at random
    bool anchorsFirst = false;       // the anchors are the first anchorCount points instead
    double side = 100.0;             // edge of the cube
    double estimateNoise = 1.0;      // each estimate axis is true + uniform in [-noise, noise)
    int neighbours = 6;              // each point's k nearest others give its candidate pairs
    std::int64_t distanceCount = 0;  // above 0: exactly this many distances (see makeNetwork)
    double radius = 0.0;             // above 0: every pair closer than this instead of k nearest
    double lengthNoise = 0.0;        // each length is true + uniform in [-noise, noise)
    DistanceOrder order = DistanceOrder::shuffled;
    std::uint64_t seed = 1;  // the same options and seed give the same network
};

// Builds a sensor network from `options` into `network` (replacing its contents). Pairs come
// from each point's k nearest neighbours (ties broken by lower index), taken round by round
// (every point's nearest, then every point's second nearest, ...) and each pair once; with a
// distanceCount above 0, k grows as needed and exactly that many pairs are kept. With a radius
// above 0, the pairs are all those closer than the radius and distanceCount is ignored. Returns
// false, with `network` left empty, when the options cannot be met (fewer than 2 nodes, more
// anchors than nodes, more distances than pairs, or a non-positive side).
bool makeNetwork(const NetworkOptions &options, Network &network);

// Builds a network on given true positions (a molecule's atoms, say): anchors, estimates,
// pairs and order as makeNetwork, with `options.nodeCount` and `options.side` ignored. Returns
// false, with `network` left empty, on the same conditions as makeNetwork.
bool makeNetworkAt(const std::vector<NetworkPoint> &positions, const NetworkOptions &options,
                   Network &network);

// Reads the atom positions ("ATOM" and "HETATM" records) of a protein structure file, only the
// C-alpha atoms when `alphaOnly`, in file order. Returns false when the file cannot be opened or
// holds no such atom.
bool readStructureAtoms(const char *path, bool alphaOnly, std::vector<NetworkPoint> &atoms);

// ---- Output ------------------------------------------------------------------------------

// Writes `network` as a parameter file: the count, a comment line, then point by point either
// "x i v", "y i v", "z i v" (anchors) or "e i x y z", then one "d i j length" line per
// distance in the network's order.
void writeParameterFile(const Network &network, std::ostream &out);

// As above, to a file at `path`; false when it cannot be created or fully written.
bool writeParameterFile(const Network &network, const char *path);

// Writes the true positions at `path` in the result file's form: the count, then "x i v",
// "y i v", "z i v" for every point, each value as the parameter file writes coordinates (the
// truth has that precision, so the text reads back the same double). False when the file cannot
// be created or fully written.
bool writeTruthFile(const Network &network, const char *path);

// Fills a freshly constructed `points` with exactly what the reader would build from the
// written file: count, coords, known, estimated and dists.
void fillPointSet(const Network &network, PointSet &points);

// Bytes of the point set's own arrays: coords, known, estimated and dists.
std::uint64_t pointSetBytes(const PointSet &points);

#endif  // TRILAX_BENCH_NETWORK_H
