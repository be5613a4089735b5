#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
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

}  // namespace
