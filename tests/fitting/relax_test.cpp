#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

#include "fitting/relax.h"

namespace {

// Puts drand48() back into the state of a process that never seeded it: glibc starts with
// all 48 bits of the state zero and the standard multiplier and addend, which seed48 sets.
void resetRandom() {
    unsigned short initial[3] = {0, 0, 0};
    seed48(initial);
}

// The values drand48() gives after resetRandom(), from its documented recurrence:
// X(n+1) = (0x5DEECE66D * X(n) + 0xB) mod 2^48, each value X(n+1) / 2^48.
std::vector<double> firstDraws(int count) {
    std::vector<double> draws;
    std::uint64_t state = 0;
    for (int i = 0; i < count; ++i) {
        state = (0x5DEECE66Dull * state + 0xB) & ((1ull << 48) - 1);
        draws.push_back(static_cast<double>(state) / static_cast<double>(1ull << 48));
    }
    return draws;
}

struct Pass {
    int pass;
    float mean;
    float step;
};

void recordPass(void *context, int pass, float mean, float step) {
    static_cast<std::vector<Pass> *>(context)->push_back(Pass{pass, mean, step});
}

// A small point set built in code: every point estimated unless fixed is given.
struct Network {
    BtDArray<BtPoint> coords;
    BtDArray<FlagSet> known;
    BtDArray<Dist> dists;

    void point(float x, float y, float z, bool fixed = false) {
        coords.append(BtPoint{x, y, z});
        const int flag = fixed ? 1 : 0;
        known.append(FlagSet{flag, flag, flag});
    }
    void distance(int point1, int point2, float length) {
        dists.append(Dist{point1, point2, length});
    }
};

struct Fit {
    FitSummary summary;
    std::vector<Pass> passes;
    BtDArray<BtPoint> fitted;
};

void fit(const Network &network, Fit &result) {
    PassObserver observer;
    observer.passDone = recordPass;
    observer.context = &result.passes;
    resetRandom();
    result.summary =
        relaxPoints(network.dists, network.coords, network.known, result.fitted, &observer);
}

int improvingPasses(const std::vector<Pass> &passes) {
    int improving = 0;
    for (std::size_t i = 0; i < passes.size(); ++i)
        if (i == 0 ? passes[i].step == 1.0f : passes[i].step == passes[i - 1].step) ++improving;
    return improving;
}

}  // namespace

TEST(RelaxPoints, WorkedExampleEndsAfter39PassesAtTheExactLength) {
    Network network;
    network.point(0, 0, 0, true);
    network.point(1, 0, 0);
    network.distance(0, 1, 2);
    Fit result;
    fit(network, result);

    ASSERT_EQ(39u, result.passes.size());
    EXPECT_EQ(25, improvingPasses(result.passes));
    EXPECT_EQ(1.0f, result.passes[0].mean);
    EXPECT_EQ(0.25f, result.passes[1].mean);
    EXPECT_EQ(0.0f, result.passes[24].mean);
    EXPECT_EQ(0.00006103515625f, result.passes[38].step);

    ASSERT_EQ(2, result.fitted.count);
    EXPECT_EQ(0.0f, result.fitted[0].x);
    EXPECT_EQ(0.0f, result.fitted[0].y);
    EXPECT_EQ(0.0f, result.fitted[0].z);
    EXPECT_EQ(2.0f, result.fitted[1].x);
    EXPECT_EQ(0.0f, result.fitted[1].y);
    EXPECT_EQ(0.0f, result.fitted[1].z);
    EXPECT_EQ(0.0f, result.summary.meanError);
    EXPECT_EQ(0.0f, result.summary.maxError);
    EXPECT_EQ(0, result.summary.maxPoint1);
    EXPECT_EQ(1, result.summary.maxPoint2);
}

TEST(RelaxPoints, NoDistancesEndsAfter14PassesWithNothingMoved) {
    Network network;
    network.point(1.5f, -2, 3);
    network.point(4, 5, 6, true);
    Fit result;
    fit(network, result);

    EXPECT_EQ(14u, result.passes.size());
    EXPECT_TRUE(std::isnan(result.summary.meanError));
    EXPECT_EQ(-1.0f, result.summary.maxError);
    EXPECT_EQ(0, result.summary.maxPoint1);
    EXPECT_EQ(0, result.summary.maxPoint2);
    ASSERT_EQ(2, result.fitted.count);
    EXPECT_EQ(1.5f, result.fitted[0].x);
    EXPECT_EQ(6.0f, result.fitted[1].z);

    Network none;
    Fit empty;
    fit(none, empty);
    EXPECT_EQ(14u, empty.passes.size());
    EXPECT_EQ(0, empty.fitted.count);
}

TEST(RelaxPoints, DrawsThreeValuesForEveryZeroLengthAndNoOtherTime) {
    // A self-distance has length zero in every pass: 1 improving pass + 14 = 15 passes, so
    // 45 draws. The other distance never draws.
    Network network;
    network.point(0, 0, 0);
    network.point(3, 0, 0);
    network.distance(0, 0, 2);
    network.distance(0, 1, 3);
    resetRandom();
    for (int i = 0; i < 45; ++i)
        drand48();
    const double next = drand48();

    Fit result;
    fit(network, result);
    EXPECT_EQ(15u, result.passes.size());
    EXPECT_EQ(next, drand48());
    EXPECT_EQ(2.0f, result.summary.maxError);  // |0 - 2|, the first distance keeps the place
    EXPECT_EQ(0, result.summary.maxPoint1);
    EXPECT_EQ(0, result.summary.maxPoint2);
}

TEST(RelaxPoints, CoincidingPointsAreDrivenApartAlongTheDrawsTakenZThenYThenX) {
    // Two free points at one place, required 1 apart: the first pass draws (z, y, x) and moves
    // each point half the length along that direction, point 1 forward and point 2 back; the
    // distance is then met and later passes move them by rounding errors at most. The first
    // draws from the unseeded state differ by orders of magnitude, so any other order of the
    // draws puts the points elsewhere.
    Network network;
    network.point(0, 0, 0);
    network.point(0, 0, 0);
    network.distance(0, 1, 1);
    Fit result;
    fit(network, result);

    const BtPoint &p = result.fitted[0];
    const BtPoint &q = result.fitted[1];
    EXPECT_GT(p.x, 0.0f);
    EXPECT_GT(p.y, 0.0f);
    EXPECT_GT(p.z, 0.0f);
    EXPECT_LT(q.x, 0.0f);
    EXPECT_LT(q.y, 0.0f);
    EXPECT_LT(q.z, 0.0f);
    const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
    EXPECT_NEAR(1.0, std::sqrt(dx * dx + dy * dy + dz * dz), 1e-6);

    const std::vector<double> draws = firstDraws(3);
    const double z = draws[0], y = draws[1], x = draws[2];
    const double norm = std::sqrt(x * x + y * y + z * z);
    const double expected[3] = {0.5 * x / norm, 0.5 * y / norm, 0.5 * z / norm};
    const float actualP[3] = {p.x, p.y, p.z};
    const float actualQ[3] = {q.x, q.y, q.z};
    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE("xyz"[axis]);
        const double tolerance = 1e-5 * std::fabs(expected[axis]);
        EXPECT_NEAR(expected[axis], actualP[axis], tolerance);
        EXPECT_NEAR(-expected[axis], actualQ[axis], tolerance);
    }
}

TEST(RelaxPoints, FixedCoordinatesEndAtTheirGivenValues) {
    Network network;
    network.point(0, 0, 0, true);
    network.point(10, 0, 0, true);
    network.point(5, 1, 0);
    network.distance(0, 2, 6);
    network.distance(1, 2, 6);
    network.distance(0, 1, 7);  // cannot be met: both ends are fixed
    Fit result;
    fit(network, result);

    EXPECT_EQ(0.0f, result.fitted[0].x);
    EXPECT_EQ(10.0f, result.fitted[1].x);
    EXPECT_EQ(0.0f, result.fitted[1].y);
    // The free point settles where both distances to it are as close to 6 as the
    // unreachable third lets them: on the perpendicular bisector.
    EXPECT_NEAR(5.0, result.fitted[2].x, 1e-3);
}

TEST(RelaxPoints, OverflowToInfinitySpreadsNotANumberAndStillEnds) {
    Network network;
    network.point(1e30f, 0, 0);
    network.point(0, 0, 0);
    network.distance(0, 1, 1);
    Fit result;
    fit(network, result);

    // The first mean is infinite, never below the starting best; later ones are NaN.
    EXPECT_EQ(14u, result.passes.size());
    EXPECT_TRUE(std::isinf(result.passes[0].mean));
    EXPECT_TRUE(std::isnan(result.summary.meanError));
    EXPECT_EQ(-1.0f, result.summary.maxError);
    EXPECT_TRUE(std::isnan(result.fitted[0].x));
}
