// The level way of running the relaxation's passes: the level layout and the pass loop.
//
// Within a pass, an update depends only on the latest earlier updates that touched either of
// its two points. The pairs never change, so each update gets a level once per run: one above
// the levels of the latest earlier updates of its two points. The updates of one level touch
// distinct points and read only values written by lower levels, so running the levels in turn,
// four or eight updates at a time (relax_kernels.cpp), gives every update exactly the inputs it
// has in file order, and the bits agree with the plain pass.
//
// What must follow file order still does: the sum and the largest residual come from the
// stored residuals in file order (relax_sum.cpp), and a pass that meets a zero length (which
// draws random numbers) is started again from a snapshot and run the plain way.
#include <cstdint>
#include <cstring>

#include "fitting/relax_internal.h"

namespace {

// Where the updates go: levels in turn, whole chunks of four slots per level, file order
// within a level; `fileOf` maps each slot to its file index, -1 for the padding that fills a
// level's last chunk.
void layOutSlots(const BtDArray<Dist> &dists, int pointCount, BtDArray<std::int32_t> &levelEnd,
                 BtDArray<std::int32_t> &slotOf, BtDArray<std::int32_t> &fileOf) {
    BtDArray<std::int32_t> level(dists.count);
    const int levelCount = btAssignLevels(dists, pointCount, level);

    // Chunks per level, then where each level's slots begin.
    BtDArray<std::int32_t> fill(levelCount + 1);
    for (int i = 0; i < dists.count; ++i)
        ++fill[level[i]];
    levelEnd.resize(levelCount);
    int chunkCount = 0;
    for (int l = 1; l <= levelCount; ++l) {
        const int width = fill[l];
        fill[l] = chunkCount * chunkLanes;  // next free slot of level l
        chunkCount += (width + chunkLanes - 1) / chunkLanes;
        levelEnd[l - 1] = chunkCount;
    }

    slotOf.resize(dists.count);
    fileOf.resize(chunkCount * chunkLanes);
    for (int s = 0; s < fileOf.count; ++s)
        fileOf[s] = -1;
    for (int i = 0; i < dists.count; ++i) {
        const int slot = fill[level[i]]++;
        slotOf[i] = slot;
        fileOf[slot] = i;
    }
}

// Numbers the points that appear in a distance by first use in slot order, so that nearby
// updates touch nearby memory: `renumber` maps an original index to the new one (-1 for a
// point no distance joins), `original` the new one back.
void numberByFirstUse(const BtDArray<Dist> &dists, const BtDArray<std::int32_t> &fileOf,
                      int pointCount, BtDArray<std::int32_t> &renumber,
                      BtDArray<std::int32_t> &original) {
    renumber.resize(pointCount);
    for (int j = 0; j < pointCount; ++j)
        renumber[j] = -1;
    int usedCount = 0;
    for (int s = 0; s < fileOf.count; ++s) {
        if (fileOf[s] < 0) continue;
        const Dist &dist = dists[fileOf[s]];
        if (renumber[dist.point1] < 0) renumber[dist.point1] = usedCount++;
        if (renumber[dist.point2] < 0) renumber[dist.point2] = usedCount++;
    }
    original.resize(usedCount);
    for (int j = 0; j < pointCount; ++j)
        if (renumber[j] >= 0) original[renumber[j]] = j;
}

// The chunks the kernels run, in the new numbering. Padding joins the two spare points, which
// sit at the required length 1 from each other and so never move.
void fillChunks(const BtDArray<Dist> &dists, const BtDArray<std::int32_t> &fileOf,
                const BtDArray<std::int32_t> &renumber, int usedCount,
                BtDArray<BtLevelChunk> &chunks) {
    chunks.resize(fileOf.count / chunkLanes);
    for (int s = 0; s < fileOf.count; ++s) {
        BtLevelChunk &chunk = chunks[s / chunkLanes];
        const int lane = s % chunkLanes;
        if (fileOf[s] < 0) {
            chunk.point1[lane] = usedCount;
            chunk.point2[lane] = usedCount + 1;
            chunk.length[lane] = 1.0f;
            continue;
        }
        const Dist &dist = dists[fileOf[s]];
        chunk.point1[lane] = renumber[dist.point1];
        chunk.point2[lane] = renumber[dist.point2];
        chunk.length[lane] = dist.length;
    }
}

// The distances in file order, in the new numbering, for the plain passes.
void renumberDistances(const BtDArray<Dist> &dists, const BtDArray<std::int32_t> &renumber,
                       BtDArray<Dist> &renumbered) {
    renumbered.resize(dists.count);
    for (int i = 0; i < dists.count; ++i) {
        const Dist &dist = dists[i];
        renumbered[i] = Dist{renumber[dist.point1], renumber[dist.point2], dist.length};
    }
}

// The fixed coordinates of the used points, in the new numbering.
void collectFixed(const BtDArray<std::int32_t> &original, const BtDArray<BtPoint> &coords,
                  const BtDArray<FlagSet> &known, BtDArray<BtFixedPoint> &fixedPoints) {
    int fixedCount = 0;
    for (int k = 0; k < original.count; ++k)
        if (fixedAxisCount(known[original[k]]) > 0) ++fixedCount;
    fixedPoints.resize(fixedCount);
    fixedCount = 0;
    for (int k = 0; k < original.count; ++k) {
        const int j = original[k];
        const FlagSet &fixed = known[j];
        if (fixedAxisCount(fixed) == 0) continue;
        const int axes = (fixed.x != 0 ? 1 : 0) | (fixed.y != 0 ? 2 : 0) | (fixed.z != 0 ? 4 : 0);
        fixedPoints[fixedCount++] = BtFixedPoint{k, axes, coords[j].x, coords[j].y, coords[j].z};
    }
}

// The starting positions of the used points, then the two spare points.
void placePoints(const BtDArray<std::int32_t> &original, const BtDArray<BtPoint> &coords,
                 BtDArray<BtPaddedPoint> &points) {
    const int usedCount = original.count;
    points.resize(usedCount + 2);
    for (int k = 0; k < usedCount; ++k) {
        const BtPoint &at = coords[original[k]];
        points[k] = BtPaddedPoint{at.x, at.y, at.z, 0.0f};
    }
    points[usedCount] = BtPaddedPoint{0.0f, 0.0f, 0.0f, 0.0f};
    points[usedCount + 1] = BtPaddedPoint{1.0f, 0.0f, 0.0f, 0.0f};
}

PassResult runLevelRelaxationPass(void *context, float step) {
    return static_cast<BtLevelRelaxation *>(context)->runPass(step);
}

}  // namespace

int btAssignLevels(const BtDArray<Dist> &dists, int pointCount, BtDArray<std::int32_t> &level) {
    BtDArray<std::int32_t> latest(pointCount);
    int levelCount = 0;
    for (int i = 0; i < dists.count; ++i) {
        const Dist &dist = dists[i];
        const std::int32_t before =
            latest[dist.point1] > latest[dist.point2] ? latest[dist.point1] : latest[dist.point2];
        level[i] = before + 1;
        latest[dist.point1] = before + 1;
        latest[dist.point2] = before + 1;
        if (before + 1 > levelCount) levelCount = before + 1;
    }
    return levelCount;
}

bool btHasSelfDistance(const BtDArray<Dist> &dists) {
    for (int i = 0; i < dists.count; ++i)
        if (dists[i].point1 == dists[i].point2) return true;
    return false;
}

BtLevelRelaxation::BtLevelRelaxation(const BtDArray<Dist> &dists, const BtDArray<BtPoint> &coords,
                                     const BtDArray<FlagSet> &known, BtLaneChoice laneChoice,
                                     BtSumPlace sumPlace) {
    wide = laneChoice == BtLaneChoice::widest && __builtin_cpu_supports("avx");
    selfDistance = btHasSelfDistance(dists);

    BtDArray<std::int32_t> fileOf;
    layOutSlots(dists, coords.count, levelEnd, slotOf, fileOf);
    BtDArray<std::int32_t> renumber;
    numberByFirstUse(dists, fileOf, coords.count, renumber, original);
    usedCount = original.count;
    fillChunks(dists, fileOf, renumber, usedCount, chunks);
    renumberDistances(dists, renumber, renumbered);
    collectFixed(original, coords, known, fixedPoints);
    placePoints(original, coords, points);

    snapshot.resize(points.count);
    residual.resize(fileOf.count);
    summedResidual.resize(fileOf.count);
    if (sumPlace == BtSumPlace::helperThread ||
        (sumPlace == BtSumPlace::chosen && helperPays(dists, usedCount)))
        summer.startHelper();
}

PassResult BtLevelRelaxation::runPass(float step) {
    // Running ahead pays only while the factor holds: right after it halved, the passes are
    // failing to improve and it is likely to halve again, which would throw the work away.
    const bool stepHeld = step == lastStep;
    lastStep = step;
    switch (settleAhead(step)) {
    case PassStart::plain: return runPlain(step);
    case PassStart::plainAfterZero: return runPlainAfterZero(step);
    case PassStart::levels:
        if (!runLevelsFromSnapshot(step)) return runPlainAfterZero(step);
        break;
    case PassStart::levelsRanAhead: break;
    }
    // This pass's levels have run: its residuals are added up in file order, on the helper
    // thread while this one runs the next pass's levels ahead, or here.
    residual.swap(summedResidual);
    summer.post(summedResidual.items, slotOf.items, slotOf.count);
    if (stepHeld && summer.hasHelper()) runAhead(step);
    return summer.finish();
}

// Resolves what ran ahead into how this pass starts, and leaves `ahead` at none.
BtLevelRelaxation::PassStart BtLevelRelaxation::settleAhead(float step) {
    const Ahead was = ahead;
    ahead = Ahead::none;
    switch (was) {
    case Ahead::ran:
        if (aheadStep == step) return PassStart::levelsRanAhead;
        restoreSnapshot();  // the previous pass did not improve: the factor has halved
        break;
    case Ahead::metZero: restoreSnapshot(); return PassStart::plainAfterZero;
    case Ahead::none: break;
    }
    if (selfDistance || plainPassesLeft > 0) return PassStart::plain;
    return PassStart::levels;
}

// The levels of the next pass, with this pass's factor, while the helper adds up this pass.
void BtLevelRelaxation::runAhead(float step) {
    saveSnapshot();
    if (runLevels(step)) {
        restoreFixed();
        ahead = Ahead::ran;
        aheadStep = step;
    } else {
        ahead = Ahead::metZero;
    }
}

// This pass's levels, from a snapshot to fall back on: false, with the positions back as they
// were, when a zero length showed up.
bool BtLevelRelaxation::runLevelsFromSnapshot(float step) {
    saveSnapshot();
    if (!runLevels(step)) {
        restoreSnapshot();
        return false;
    }
    restoreFixed();
    plainStreak = 0;
    return true;
}

// A pass the plain way, counting down the passes the level way rests.
PassResult BtLevelRelaxation::runPlain(float step) {
    if (plainPassesLeft > 0) --plainPassesLeft;
    const PassResult result = runPlainPass(renumbered.items, renumbered.count, points.items, step);
    restoreFixed();
    return result;
}

// A zero length draws random numbers, which only the file order gets right: the pass runs the
// plain way from its start, and the level way rests for a while, longer each time it fails
// again.
PassResult BtLevelRelaxation::runPlainAfterZero(float step) {
    const PassResult result = runPlain(step);
    plainPassesLeft = (1 << (plainStreak < 16 ? plainStreak : 16)) - 1;
    ++plainStreak;
    return result;
}

bool BtLevelRelaxation::runLevels(float step) {
    int begin = 0;
    for (int l = 0; l < levelEnd.count; ++l) {
        const int end = levelEnd[l];
        const BtLevelChunk *first = chunks.items + begin;
        const BtLevelChunk *last = chunks.items + end;
        float *stored = residual.items + begin * chunkLanes;
        const bool noZero = wide ? btRunLevelEight(first, last, points.items, stored, step)
                                 : btRunLevelFour(first, last, points.items, stored, step);
        if (!noZero) return false;
        begin = end;
    }
    return true;
}

void BtLevelRelaxation::restoreFixed() {
    for (int f = 0; f < fixedPoints.count; ++f) {
        const BtFixedPoint &at = fixedPoints[f];
        BtPaddedPoint &point = points[at.point];
        if ((at.axes & 1) != 0) point.x = at.x;
        if ((at.axes & 2) != 0) point.y = at.y;
        if ((at.axes & 4) != 0) point.z = at.z;
    }
}

void BtLevelRelaxation::saveSnapshot() {
    std::memcpy(snapshot.items, points.items, sizeof(BtPaddedPoint) * points.count);
}

void BtLevelRelaxation::restoreSnapshot() {
    std::memcpy(points.items, snapshot.items, sizeof(BtPaddedPoint) * points.count);
}

void BtLevelRelaxation::copyPositions(BtDArray<BtPoint> &fitted) const {
    // A pass run ahead is not part of the result.
    const BtPaddedPoint *current = ahead == Ahead::none ? points.items : snapshot.items;
    for (int k = 0; k < usedCount; ++k) {
        const BtPaddedPoint &at = current[k];
        fitted[original[k]] = BtPoint{at.x, at.y, at.z};
    }
}

FitSummary relaxPointsLevels(const BtDArray<Dist> &dists, const BtDArray<BtPoint> &coords,
                             const BtDArray<FlagSet> &known, BtDArray<BtPoint> &fitted,
                             const PassObserver *observer, BtLaneChoice lanes,
                             BtSumPlace sumPlace) {
    fitted = coords;
    BtLevelRelaxation relaxation(dists, coords, known, lanes, sumPlace);
    const FitSummary summary = btRunPasses(dists, runLevelRelaxationPass, &relaxation, observer);
    relaxation.copyPositions(fitted);
    return summary;
}
