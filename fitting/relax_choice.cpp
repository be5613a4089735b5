// Which way the relaxation runs its passes, and where the level way adds up its sums. Both
// choices change only the speed, never the bits; the thresholds below are measured.
#include <cstdint>
#include <sched.h>

#include "fitting/relax_internal.h"

bool levelsPay(const BtDArray<Dist> &dists, int pointCount) {
    // Measured on 2-core x86-64 machines: a level of one update (a chain listed link by link)
    // runs about 15% slower than the plain pass, two per level already about 20% faster. With
    // wide levels the level way takes half the plain pass's time where consecutive distances
    // share no point (the plain pass then overlaps its updates by itself) and a fifth to a
    // quarter where they mostly do, from 10,000 points to beyond the caches.
    constexpr int minDistances = 64;  // below this a run takes microseconds either way
    constexpr int minMeanWidth = 2;
    constexpr int maxDistances = 0x7fffffff / chunkLanes / 2;  // padded slots stay within an int
    if (dists.count < minDistances || dists.count > maxDistances) return false;
    if (btHasSelfDistance(dists)) return false;  // a zero length in every pass
    BtDArray<std::int32_t> level(dists.count);
    const int levelCount = btAssignLevels(dists, pointCount, level);
    return dists.count >= minMeanWidth * levelCount;
}

bool helperPays(const BtDArray<Dist> &dists, int usedPoints) {
    // Measured on 2-core x86-64 machines whose two processors may be threads of one shared
    // core. While the points stay in the caches, the helper's reads slow this thread's levels
    // by about what the sum costs. Beyond them, in listings whose consecutive distances mostly
    // share a point, the helper takes an eighth to a quarter off a pass (100,000 and 1,000,000
    // points); in shuffled listings it gains nothing at 100,000 points and at 1,000,000 the two
    // threads' memory traffic made passes half as long again.
    constexpr int cachedPoints = 32768;
    constexpr double minChainedShare = 0.5;
    if (usedPoints <= cachedPoints) return false;
    int chained = 0;
    for (int i = 1; i < dists.count; ++i) {
        const Dist &dist = dists[i];
        const Dist &before = dists[i - 1];
        if (dist.point1 == before.point1 || dist.point1 == before.point2 ||
            dist.point2 == before.point1 || dist.point2 == before.point2)
            ++chained;
    }
    if (static_cast<double>(chained) < minChainedShare * static_cast<double>(dists.count))
        return false;
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
    return CPU_COUNT(&allowed) >= 2;
}
