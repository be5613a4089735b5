#include <gtest/gtest.h>
#include <sched.h>
#include <vector>

#include "fitting/relax_internal.h"

namespace {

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
