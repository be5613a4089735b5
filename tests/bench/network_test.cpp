#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <locale>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/network.h"
#include "fitting/reader.h"

namespace {

std::string textOf(const Network &network) {
    std::ostringstream out;
    writeParameterFile(network, out);
    return out.str();
}

std::set<std::pair<int, int>> pairsOf(const Network &network) {
    std::set<std::pair<int, int>> pairs;
    for (const NetworkDistance &d : network.distances)
        pairs.insert({std::min(d.point1, d.point2), std::max(d.point1, d.point2)});
    return pairs;
}

double squaredDistance(const NetworkPoint &a, const NetworkPoint &b) {
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
}

TEST(WriteParameterFile, WritesAnchorsEstimatesAndDistancesAsText) {
    // A 3-4-5 triangle, every point an anchor, so no noise enters.
    const std::vector<NetworkPoint> corners = {{0, 0, 0}, {3, 0, 0}, {3, 4, 0}};
    NetworkOptions options;
    options.anchorCount = 3;
    options.neighbours = 2;
    options.order = DistanceOrder::byPoint;
    Network network;
    ASSERT_TRUE(makeNetworkAt(corners, options, network));
    EXPECT_EQ("3\n"
              "# generated network: 3 points, 3 anchors, 3 distances\n"
              "x 1 0.000\ny 1 0.000\nz 1 0.000\n"
              "x 2 3.000\ny 2 0.000\nz 2 0.000\n"
              "x 3 3.000\ny 3 4.000\nz 3 0.000\n"
              "d 1 2 3.0000\nd 1 3 5.0000\nd 2 3 4.0000\n",
              textOf(network));

    // With no anchors every point is an estimate within the noise of its true place.
    options.anchorCount = 0;
    options.estimateNoise = 0.5;
    ASSERT_TRUE(makeNetworkAt(corners, options, network));
    const std::string text = textOf(network);
    EXPECT_NE(std::string::npos, text.find("\ne 1 "));
    EXPECT_EQ(std::string::npos, text.find("\nx "));
    for (std::size_t i = 0; i < corners.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(std::fabs(network.start[i].x - corners[i].x), 0.5005);
        EXPECT_LE(std::fabs(network.start[i].y - corners[i].y), 0.5005);
        EXPECT_LE(std::fabs(network.start[i].z - corners[i].z), 0.5005);
    }
}

TEST(MakeNetwork, PairsComeFromEachPointsNearestNeighbours) {
    NetworkOptions options;
    options.nodeCount = 300;
    options.neighbours = 5;
    options.seed = 11;
    Network network;
    ASSERT_TRUE(makeNetwork(options, network));
    const std::set<std::pair<int, int>> pairs = pairsOf(network);
    ASSERT_EQ(network.distances.size(), pairs.size()) << "a pair is listed twice";

    // Brute force: the 5 nearest of every point, ties to the lower index.
    const int n = options.nodeCount;
    std::set<std::pair<int, int>> expected;
    for (int i = 0; i < n; ++i) {
        std::vector<std::pair<double, int>> others;
        for (int j = 0; j < n; ++j)
            if (j != i) others.push_back({squaredDistance(network.truth[i], network.truth[j]), j});
        std::sort(others.begin(), others.end());
        for (int r = 0; r < options.neighbours; ++r)
            expected.insert({std::min(i, others[r].second), std::max(i, others[r].second)});
    }
    EXPECT_TRUE(pairs == expected);
    for (const NetworkDistance &d : network.distances) {
        const double length =
            std::sqrt(squaredDistance(network.truth[d.point1], network.truth[d.point2]));
        EXPECT_NEAR(length, d.length, 0.00005);
    }
}

struct CountRow {
    int nodes;
    std::int64_t distances;
};

TEST(MakeNetwork, GivesExactlyTheDistancesAskedFor) {
    const CountRow rows[] = {
        {10, 1},
        {10, 45},  // every pair there is
        {200, 1000},
        {1000, 30000},  // far more than the default neighbours give
    };
    for (const CountRow &row : rows) {
        SCOPED_TRACE(row.distances);
        NetworkOptions options;
        options.nodeCount = row.nodes;
        options.distanceCount = row.distances;
        Network network;
        ASSERT_TRUE(makeNetwork(options, network));
        EXPECT_EQ(static_cast<std::size_t>(row.distances), network.distances.size());
        EXPECT_EQ(static_cast<std::size_t>(row.distances), pairsOf(network).size());
        for (const NetworkDistance &d : network.distances) {
            ASSERT_NE(d.point1, d.point2);
            ASSERT_TRUE(d.point1 >= 0 && d.point1 < row.nodes);
            ASSERT_TRUE(d.point2 >= 0 && d.point2 < row.nodes);
        }
    }
}

TEST(MakeNetwork, RadiusTakesEveryCloserPairListedPointByPoint) {
    // Ten points one apart on a line: only neighbours along the line are within 1.5.
    std::vector<NetworkPoint> line;
    for (int i = 0; i < 10; ++i)
        line.push_back({static_cast<double>(i), 0.0, 0.0});
    NetworkOptions options;
    options.radius = 1.5;
    options.order = DistanceOrder::byPoint;
    Network network;
    ASSERT_TRUE(makeNetworkAt(line, options, network));
    ASSERT_EQ(9u, network.distances.size());
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(i, network.distances[i].point1);
        EXPECT_EQ(i + 1, network.distances[i].point2);
        EXPECT_EQ(1.0, network.distances[i].length);
    }
    options.radius = 2.5;
    ASSERT_TRUE(makeNetworkAt(line, options, network));
    EXPECT_EQ(17u, network.distances.size());
}

TEST(MakeNetwork, SameSeedSameNetworkAndOrdersListTheSamePairs) {
    NetworkOptions options;
    options.nodeCount = 500;
    options.distanceCount = 2000;
    options.lengthNoise = 0.1;
    Network first, again, sorted, reseeded;
    ASSERT_TRUE(makeNetwork(options, first));
    ASSERT_TRUE(makeNetwork(options, again));
    EXPECT_EQ(textOf(first), textOf(again));

    options.order = DistanceOrder::byPoint;
    ASSERT_TRUE(makeNetwork(options, sorted));
    EXPECT_TRUE(pairsOf(first) == pairsOf(sorted));
    for (std::size_t i = 1; i < sorted.distances.size(); ++i) {
        const NetworkDistance &a = sorted.distances[i - 1];
        const NetworkDistance &b = sorted.distances[i];
        ASSERT_LT(b.point1, b.point2);
        ASSERT_TRUE(a.point1 < b.point1 || (a.point1 == b.point1 && a.point2 < b.point2)) << i;
    }

    options.seed = 2;
    ASSERT_TRUE(makeNetwork(options, reseeded));
    EXPECT_NE(textOf(sorted), textOf(reseeded));
}

TEST(FillPointSet, HoldsExactlyWhatTheReaderBuildsFromTheFile) {
    const DistanceOrder orders[] = {DistanceOrder::shuffled, DistanceOrder::byPoint};
    for (DistanceOrder order : orders) {
        SCOPED_TRACE(static_cast<int>(order));
        NetworkOptions options;
        options.nodeCount = 400;
        options.anchorCount = 7;
        options.distanceCount = 3000;
        options.lengthNoise = 0.05;
        options.order = order;
        Network network;
        ASSERT_TRUE(makeNetwork(options, network));
        PointSet filled;
        fillPointSet(network, filled);

        std::istringstream in(textOf(network));
        in.imbue(std::locale::classic());
        PointSet read;
        std::ostringstream messages;
        ASSERT_EQ(ReadOutcome::complete, readParameterFile(in, read, messages));
        EXPECT_EQ("", messages.str());

        EXPECT_EQ(400, filled.pointCount);
        EXPECT_EQ(read.pointCount, filled.pointCount);
        ASSERT_EQ(read.coords.count, filled.coords.count);
        ASSERT_EQ(read.dists.count, filled.dists.count);
        EXPECT_EQ(0, std::memcmp(read.coords.items, filled.coords.items,
                                 sizeof(BtPoint) * read.coords.count));
        EXPECT_EQ(0, std::memcmp(read.known.items, filled.known.items,
                                 sizeof(FlagSet) * read.known.count));
        EXPECT_EQ(0, std::memcmp(read.estimated.items, filled.estimated.items,
                                 sizeof(bool) * read.estimated.count));
        EXPECT_EQ(
            0, std::memcmp(read.dists.items, filled.dists.items, sizeof(Dist) * read.dists.count));
        int anchors = 0;
        for (int i = 0; i < filled.known.count; ++i)
            anchors += filled.known[i].x != 0;
        EXPECT_EQ(7, anchors);
        // coords 4800 + known 4800 + estimated 400 + dists 36000
        EXPECT_EQ(46000u, pointSetBytes(filled));
    }
}

struct OptionRow {
    const char *label;
    int nodes;
    int anchors;
    std::int64_t distances;
};

TEST(MakeNetwork, RefusesOptionsItCannotMeet) {
    const OptionRow rows[] = {
        {"one node", 1, 0, 0},
        {"more anchors than nodes", 5, 6, 0},
        {"more distances than pairs", 5, 0, 11},
    };
    for (const OptionRow &row : rows) {
        SCOPED_TRACE(row.label);
        NetworkOptions options;
        options.nodeCount = row.nodes;
        options.anchorCount = row.anchors;
        options.distanceCount = row.distances;
        Network network;
        network.anchor.push_back(1);  // left over from before: must be cleared
        EXPECT_FALSE(makeNetwork(options, network));
        EXPECT_TRUE(network.truth.empty());
        EXPECT_TRUE(network.anchor.empty());
        EXPECT_TRUE(network.distances.empty());
    }
}

TEST(ReadStructureAtoms, TakesAtomRecordsOfTheFirstModelAndLocation) {
    const char *path = "network_test_atoms.pdb";
    {
        std::ofstream out(path);
        out << "HEADER    TEST\n"
               "ATOM      1  N   HIS A   0     -16.300 -47.169   4.756  1.00117.90           N\n"
               "ATOM      2  CA  HIS A   0     -15.918 -48.056   5.850  1.00125.00           C\n"
               "ATOM      3  CA AGLY A   1       1.000   2.000   3.000  0.50 10.00           C\n"
               "ATOM      4  CA BGLY A   1       9.000   9.000   9.000  0.50 10.00           C\n"
               "HETATM    5 CA    CA A 900      10.500 -20.250  30.125  1.00 20.00          CA\n"
               "ENDMDL\n"
               "ATOM      6  CA  GLY A   2       7.000   7.000   7.000  1.00 10.00           C\n";
    }
    std::vector<NetworkPoint> atoms;
    ASSERT_TRUE(readStructureAtoms(path, true, atoms));
    ASSERT_EQ(2u, atoms.size());
    EXPECT_EQ(-15.918, atoms[0].x);
    EXPECT_EQ(-48.056, atoms[0].y);
    EXPECT_EQ(5.85, atoms[0].z);
    EXPECT_EQ(1.0, atoms[1].x);

    ASSERT_TRUE(readStructureAtoms(path, false, atoms));
    ASSERT_EQ(4u, atoms.size());
    EXPECT_EQ(-16.3, atoms[0].x);
    EXPECT_EQ(30.125, atoms[3].z);
    std::remove(path);

    EXPECT_FALSE(readStructureAtoms("no/such/file.pdb", false, atoms));
    EXPECT_TRUE(atoms.empty());
}

}  // namespace
