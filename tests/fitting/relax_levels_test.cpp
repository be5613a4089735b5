#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

#include "fitting/relax_internal.h"

namespace {

// Every pass as the observer saw it, as bits.
struct PassLog {
    std::vector<std::uint32_t> means;
    std::vector<std::uint32_t> steps;
};

std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

void logPass(void *context, int pass, float mean, float stepFactor) {
    PassLog &log = *static_cast<PassLog *>(context);
    EXPECT_EQ(static_cast<int>(log.means.size()) + 1, pass);
    log.means.push_back(bitsOf(mean));
    log.steps.push_back(bitsOf(stepFactor));
}

struct Network {
    BtDArray<BtPoint> coords;
    BtDArray<FlagSet> known;
    BtDArray<Dist> dists;
};

// What one way left behind: the summary, the fitted points, every pass, and the next random
// draw (which shows how many draws the run made).
struct Outcome {
    FitSummary summary;
    BtDArray<BtPoint> fitted;
    PassLog log;
    double nextDraw;
};

// The level way runs with each lane width, summing on a helper thread with the widest lanes
// and on the calling thread with four.
enum class Way { plain, levelsWidest, levelsFour };

void runWay(Way way, const Network &net, Outcome &out) {
    srand48(12345);
    PassObserver observer;
    observer.passDone = logPass;
    observer.context = &out.log;
    switch (way) {
    case Way::plain:
        out.summary = relaxPointsPlain(net.dists, net.coords, net.known, out.fitted, &observer);
        break;
    case Way::levelsWidest:
        out.summary = relaxPointsLevels(net.dists, net.coords, net.known, out.fitted, &observer,
                                        BtLaneChoice::widest, BtSumPlace::helperThread);
        break;
    case Way::levelsFour:
        out.summary = relaxPointsLevels(net.dists, net.coords, net.known, out.fitted, &observer,
                                        BtLaneChoice::four, BtSumPlace::thisThread);
        break;
    }
    out.nextDraw = drand48();
}

void expectSameBits(const Outcome &plain, const Outcome &levels) {
    EXPECT_EQ(bitsOf(plain.summary.meanError), bitsOf(levels.summary.meanError));
    EXPECT_EQ(bitsOf(plain.summary.maxError), bitsOf(levels.summary.maxError));
    EXPECT_EQ(plain.summary.maxPoint1, levels.summary.maxPoint1);
    EXPECT_EQ(plain.summary.maxPoint2, levels.summary.maxPoint2);
    EXPECT_EQ(plain.log.means.size(), levels.log.means.size());
    EXPECT_TRUE(plain.log.means == levels.log.means);
    EXPECT_TRUE(plain.log.steps == levels.log.steps);
    EXPECT_EQ(plain.nextDraw, levels.nextDraw);
    ASSERT_EQ(plain.fitted.count, levels.fitted.count);
    for (int j = 0; j < plain.fitted.count; ++j) {
        SCOPED_TRACE("point " + std::to_string(j));
        EXPECT_EQ(bitsOf(plain.fitted[j].x), bitsOf(levels.fitted[j].x));
        EXPECT_EQ(bitsOf(plain.fitted[j].y), bitsOf(levels.fitted[j].y));
        EXPECT_EQ(bitsOf(plain.fitted[j].z), bitsOf(levels.fitted[j].z));
        if (::testing::Test::HasFailure()) return;
    }
}

// Random networks of every shape the relaxation may meet. Most are laid out from a hidden
// geometry so that they fit for many passes; some listings follow the points (long chains of
// dependent updates), some are shuffled (wide levels). Rarer ingredients: coinciding points,
// distances from a point to itself, zero, negative and huge lengths, coordinates whose squares
// overflow, infinities, not-a-number and subnormal values.
class NetworkMaker {
  public:
    explicit NetworkMaker(unsigned seed) : rng(seed) {}

    void make(Network &net) {
        const int sizeClass = pick(8);  // tiny, small or large, in the ratio 2 : 5 : 1
        const int pointCount = sizeClass < 2   ? pick(4)
                               : sizeClass < 7 ? 2 + pick(30)
                                               : 30 + pick(70);
        net.coords.resize(pointCount);
        net.known.resize(pointCount);
        const double oddity = chance(0.5) ? 0.0 : 0.02 + 0.1 * uniform();
        std::vector<BtPoint> truth(pointCount);
        std::vector<Dist> pinned;
        for (int j = 0; j < pointCount; ++j) {
            truth[j] = BtPoint{real(-10, 10), real(-10, 10), real(-10, 10)};
            BtPoint start{truth[j].x + real(-2, 2), truth[j].y + real(-2, 2),
                          truth[j].z + real(-2, 2)};
            if (j > 0 && chance(oddity)) start = net.coords[pick(j)];  // coinciding
            if (chance(oddity)) oddValue(start.x);
            if (chance(oddity)) oddValue(start.y);
            if (chance(oddity)) oddValue(start.z);
            net.coords[j] = start;
            const double fixedShare = chance(0.3) ? 0.0 : 0.2;
            net.known[j] = FlagSet{chance(fixedShare) ? 1 : 0, chance(fixedShare) ? 1 : 0,
                                   chance(fixedShare) ? 1 : 0};
            if (net.known[j].x != 0) net.coords[j].x = truth[j].x;
            if (net.known[j].y != 0) net.coords[j].y = truth[j].y;
            if (net.known[j].z != 0) net.coords[j].z = truth[j].z;
            if (j > 0 && chance(oddity / 2)) {  // two points pinned to one place
                const int other = pick(j);
                truth[j] = truth[other];
                net.coords[j] = net.coords[other] = truth[j];
                net.known[j] = net.known[other] = FlagSet{1, 1, 1};
                pinned.push_back(Dist{other, j, real(0, 2)});
            }
        }

        net.dists.resize(0);
        if (pointCount == 0) return;
        std::vector<Dist> list;
        const int perPoint = 1 + pick(5);
        for (int j = 0; j < pointCount; ++j) {
            for (int k = 0; k < perPoint; ++k) {
                int other = pick(pointCount);
                if (other == j && !chance(oddity)) other = (j + 1) % pointCount;
                list.push_back(Dist{j, other, trueLength(truth[j], truth[other])});
            }
        }
        list.insert(list.end(), pinned.begin(), pinned.end());
        if (chance(0.5)) std::shuffle(list.begin(), list.end(), rng);
        const double noise = chance(0.8) ? 0.0 : 0.1 * uniform();
        for (Dist &dist : list) {
            dist.length = dist.length * static_cast<float>(1.0 + noise * (uniform() - 0.5));
            if (chance(oddity)) dist.length = 0.0f;
            if (chance(oddity)) dist.length = -dist.length;
            if (chance(oddity / 4)) dist.length = 3e38f;
            if (chance(0.5)) std::swap(dist.point1, dist.point2);
            net.dists.append(dist);
        }
    }

  private:
    std::mt19937 rng;

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    double uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng); }
    bool chance(double p) { return uniform() < p; }
    float real(double low, double high) {
        return static_cast<float>(low + (high - low) * uniform());
    }

    static float trueLength(const BtPoint &a, const BtPoint &b) {
        const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
    }

    // The not-a-number the processor makes (from infinity minus infinity, say). The reader never
    // yields one, so it is the only one a run meets; where two differently signed ones met in an
    // addition, which one came out would depend on how the compiler ordered the operands.
    static float hardwareNaN() {
        volatile float infinity = std::numeric_limits<float>::infinity();
        return infinity - infinity;
    }

    void oddValue(float &value) {
        switch (pick(6)) {
        case 0: value = 1e20f * real(1, 10); break;  // its square overflows
        case 1: value = 3e38f; break;
        case 2: value = std::numeric_limits<float>::infinity(); break;
        case 3: value = -std::numeric_limits<float>::infinity(); break;
        case 4: value = hardwareNaN(); break;
        default: value = 1e-41f * real(-1, 1); break;  // subnormal
        }
    }
};

TEST(RelaxLevels, GivesThePlainBitsOnGeneratedNetworks) {
    NetworkMaker maker(20261216u);
    for (int n = 0; n < 2000; ++n) {
        SCOPED_TRACE("network " + std::to_string(n));
        Network net;
        maker.make(net);
        Outcome plain, widest, four;
        runWay(Way::plain, net, plain);
        runWay(Way::levelsWidest, net, widest);
        runWay(Way::levelsFour, net, four);
        {
            SCOPED_TRACE("widest lanes, sums on a helper thread");
            expectSameBits(plain, widest);
        }
        {
            SCOPED_TRACE("four lanes, sums on the calling thread");
            expectSameBits(plain, four);
        }
        if (HasFailure()) return;
    }
}

// Sums handed over many times in a row, of every size from none up, each with a different
// slot order: whichever thread adds one up, finish() gives what the sum gives directly. A lost
// hand-over would hang here rather than fail.
TEST(FileOrderSummer, GivesTheDirectSumWhicheverThreadAddsUp) {
    std::mt19937 rng(7);
    std::vector<float> residual;
    std::vector<std::int32_t> slotOf;
    for (const bool helper : {true, false}) {
        SCOPED_TRACE(helper ? "with a helper thread" : "without");
        BtFileOrderSummer summer;
        if (helper) {
            ASSERT_TRUE(summer.startHelper());
        }
        EXPECT_EQ(helper, summer.hasHelper());
        for (int round = 0; round < 3000; ++round) {
            const int count = round % 300;
            residual.resize(count);
            slotOf.resize(count);
            for (int i = 0; i < count; ++i) {
                residual[i] = std::uniform_real_distribution<float>(-4.0f, 4.0f)(rng);
                slotOf[i] = i;
            }
            if (count > 0 && round % 7 == 0) residual[round % count] = residual[0];  // a tie
            std::shuffle(slotOf.begin(), slotOf.end(), rng);
            const PassResult direct = btSumInFileOrder(residual.data(), slotOf.data(), count);
            summer.post(residual.data(), slotOf.data(), count);
            if (round % 5 == 0) std::this_thread::yield();  // let the helper come first
            const PassResult handed = summer.finish();
            ASSERT_EQ(bitsOf(direct.sum), bitsOf(handed.sum)) << "round " << round;
            ASSERT_EQ(bitsOf(direct.maxError), bitsOf(handed.maxError)) << "round " << round;
            ASSERT_EQ(direct.maxIndex, handed.maxIndex) << "round " << round;
        }
    }
}

// Distance lists of known shape over `pointCount` points.
enum class Shape {
    chain,          // 0-1, 1-2, 2-3, ...: one update per level
    pairs,          // 0-1, 2-3, 4-5, ... then 1-2, 3-4, ...: two levels, each point once a level
    chainWithSelf,  // the chain and one distance from a point to itself
    strided,        // i to i+1000, listed by i: consecutive distances share no point
    byPoint,        // i to i+1000, i+2000, i+3000 in turn: two in three share a point with
                    // the distance before
};

// Built in a vector first: appending to the exact-fit array one element at a time copies the
// whole block on every append under the sanitizers' allocator.
void makeShape(Shape shape, int pointCount, BtDArray<Dist> &dists) {
    std::vector<Dist> made;
    switch (shape) {
    case Shape::chain:
    case Shape::chainWithSelf:
        for (int i = 0; i + 1 < pointCount; ++i)
            made.push_back(Dist{i, i + 1, 1.0f});
        if (shape == Shape::chainWithSelf) made.push_back(Dist{5, 5, 1.0f});
        break;
    case Shape::pairs:
        for (int i = 0; i + 1 < pointCount; i += 2)
            made.push_back(Dist{i, i + 1, 1.0f});
        for (int i = 1; i + 1 < pointCount; i += 2)
            made.push_back(Dist{i, i + 1, 1.0f});
        break;
    case Shape::strided:
        for (int i = 0; i + 1000 < pointCount; ++i)
            made.push_back(Dist{i, i + 1000, 1.0f});
        break;
    case Shape::byPoint:
        for (int i = 0; i + 3000 < pointCount; ++i)
            for (int k = 1; k <= 3; ++k)
                made.push_back(Dist{i, i + 1000 * k, 1.0f});
        break;
    }
    dists.resize(static_cast<int>(made.size()));
    for (std::size_t i = 0; i < made.size(); ++i)
        dists[static_cast<int>(i)] = made[i];
}

TEST(LevelsPay, ChoosesTheLevelWayOnlyWhereItGains) {
    struct Row {
        const char *name;
        Shape shape;
        int pointCount;
        bool pays;
    };
    const Row rows[] = {
        {"chain: one update per level", Shape::chain, 1000, false},
        {"pairs: 500 updates per level", Shape::pairs, 1000, true},
        {"pairs, too few distances to matter", Shape::pairs, 60, false},
        {"a distance from a point to itself", Shape::chainWithSelf, 1000, false},
        {"strided: consecutive distances share no point", Shape::strided, 40000, true},
        {"point by point", Shape::byPoint, 40000, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        BtDArray<Dist> dists;
        makeShape(row.shape, row.pointCount, dists);
        EXPECT_EQ(row.pays, levelsPay(dists, row.pointCount));
    }
}

TEST(HelperPays, OnlyBeyondTheCachesForListingsThatFollowThePoints) {
    struct Row {
        const char *name;
        Shape shape;
        int pointCount;
        bool pays;  // given a second processor
    };
    const Row rows[] = {
        {"point by point, in the caches", Shape::byPoint, 20000, false},
        {"point by point, beyond the caches", Shape::byPoint, 40000, true},
        {"strided: consecutive distances share no point", Shape::strided, 40000, false},
    };
    cpu_set_t allowed;
    ASSERT_EQ(0, sched_getaffinity(0, sizeof allowed, &allowed));
    const bool secondProcessor = CPU_COUNT(&allowed) >= 2;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        BtDArray<Dist> dists;
        makeShape(row.shape, row.pointCount, dists);
        EXPECT_EQ(row.pays && secondProcessor, helperPays(dists, row.pointCount));
    }
}

}  // namespace
