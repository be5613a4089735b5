// The level way of running the relaxation's passes.
//
// Within a pass, an update depends only on the latest earlier updates that touched either of
// its two points. The pairs never change, so each update gets a level once per run: one above
// the levels of the latest earlier updates of its two points. The updates of one level touch
// distinct points and read only values written by lower levels, so running the levels in turn,
// four or eight updates at a time, gives every update exactly the inputs it has in file order.
// Each lane does the plain pass's operations in the plain pass's order (the vector square root
// and division are correctly rounded; no flush-to-zero, no fused multiply-add), so the bits
// agree.
//
// What must follow file order still does: the sum and the largest residual come from the
// stored residuals in file order, and a pass that meets a zero length (which draws random
// numbers) is started again from a copy and run the plain way. The file-order sum is one long
// chain of additions, run apart from the levels: woven in between their updates, its loads
// slowed the levels' scattered loads by more than the sum costs on its own. Where helperPays()
// (points beyond the caches, listed mostly point by point, a second processor), a helper thread
// adds it up while this thread runs the next pass's levels, which are run ahead with the same
// step factor and run again in the rare pass where the factor halves; otherwise this thread
// adds it up right after the pass's own levels.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include "fitting/relax_internal.h"

namespace {

constexpr int lanes = 4;

// Sets `level` (1 and up) for every distance and returns the number of levels.
int assignLevels(const BtDArray<Dist> &dists, int pointCount, BtDArray<std::int32_t> &level) {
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

}  // namespace

// Adds up one pass's residuals in file order: the sum of their squares, and the largest
// absolute residual, which keeps its first place on ties and never goes to not-a-number.
PassResult btSumInFileOrder(const float *residual, const std::int32_t *slotOf, int count) {
    PassResult result{0.0f, -1.0f, -1};
    for (int i = 0; i < count; ++i) {
        const float r = residual[slotOf[i]];
        if (std::fabs(r) > result.maxError) {
            result.maxError = std::fabs(r);
            result.maxIndex = i;
        }
        result.sum = result.sum + r * r;
    }
    return result;
}

// The helper thread waits for a posted sum, takes it unless the passes' thread took it first,
// and says when it is done.
void *BtFileOrderSummer::helperMain(void *context) {
    BtFileOrderSummer &summer = *static_cast<BtFileOrderSummer *>(context);
    std::unique_lock<std::mutex> lock(summer.mutex);
    for (;;) {
        summer.wake.wait(lock, [&summer] {
            return summer.stopping || summer.state.load(std::memory_order_acquire) == posted;
        });
        if (summer.stopping) return nullptr;
        int expected = posted;
        if (!summer.state.compare_exchange_strong(expected, taken, std::memory_order_acq_rel))
            continue;
        lock.unlock();
        summer.result = btSumInFileOrder(summer.residual, summer.slotOf, summer.count);
        lock.lock();
        summer.state.store(finished, std::memory_order_release);
        summer.done.notify_one();
    }
}

bool BtFileOrderSummer::startHelper() {
    if (started) return true;
    // The helper takes no signals: they go to the thread that runs the tool.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    started = pthread_create(&thread, nullptr, helperMain, this) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started;
}

BtFileOrderSummer::~BtFileOrderSummer() {
    if (!started) return;
    {
        std::lock_guard<std::mutex> hold(mutex);
        stopping = true;
    }
    wake.notify_one();
    pthread_join(thread, nullptr);
}

void BtFileOrderSummer::post(const float *residualBySlot, const std::int32_t *fileSlots,
                             int distanceCount) {
    residual = residualBySlot;
    slotOf = fileSlots;
    count = distanceCount;
    if (!started) {
        state.store(posted, std::memory_order_relaxed);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(mutex);
        state.store(posted, std::memory_order_release);
    }
    wake.notify_one();
}

PassResult BtFileOrderSummer::finish() {
    int expected = posted;
    if (state.compare_exchange_strong(expected, taken, std::memory_order_acq_rel)) {
        // The helper has not begun (or there is none): adding up here costs no more.
        state.store(idle, std::memory_order_relaxed);
        return btSumInFileOrder(residual, slotOf, count);
    }
    // The helper is adding up; it is running, so a short wait is usually all it takes.
    constexpr int spinLimit = 4096;
    for (int spin = 0; spin < spinLimit; ++spin) {
        if (state.load(std::memory_order_acquire) == finished) break;
        _mm_pause();
    }
    if (state.load(std::memory_order_acquire) != finished) {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [this] { return state.load(std::memory_order_acquire) == finished; });
    }
    state.store(idle, std::memory_order_relaxed);
    return result;
}

namespace {

// Runs the chunks [chunk, end) of one level; false when some length was exactly zero (the
// moves of such a lane are then meaningless and the pass must be run again).
bool runLevel(const BtLevelChunk *chunk, const BtLevelChunk *end, BtPaddedPoint *points,
              float *residual, __m128 step) {
    const __m128 minusHalf = _mm_set1_ps(-0.5f);
    const __m128 zero = _mm_setzero_ps();
    __m128 zeroSeen = _mm_setzero_ps();
    for (; chunk != end; ++chunk, residual += lanes) {
        float *p0 = &points[chunk->point1[0]].x;
        float *p1 = &points[chunk->point1[1]].x;
        float *p2 = &points[chunk->point1[2]].x;
        float *p3 = &points[chunk->point1[3]].x;
        float *q0 = &points[chunk->point2[0]].x;
        float *q1 = &points[chunk->point2[1]].x;
        float *q2 = &points[chunk->point2[2]].x;
        float *q3 = &points[chunk->point2[3]].x;
        __m128 px = _mm_load_ps(p0), py = _mm_load_ps(p1), pz = _mm_load_ps(p2),
               pw = _mm_load_ps(p3);
        __m128 qx = _mm_load_ps(q0), qy = _mm_load_ps(q1), qz = _mm_load_ps(q2),
               qw = _mm_load_ps(q3);
        _MM_TRANSPOSE4_PS(px, py, pz, pw);
        _MM_TRANSPOSE4_PS(qx, qy, qz, qw);

        const __m128 dx = _mm_sub_ps(px, qx);
        const __m128 dy = _mm_sub_ps(py, qy);
        const __m128 dz = _mm_sub_ps(pz, qz);
        const __m128 squared =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
        const __m128 length = _mm_sqrt_ps(squared);
        zeroSeen = _mm_or_ps(zeroSeen, _mm_cmpeq_ps(length, zero));
        const __m128 r = _mm_sub_ps(length, _mm_loadu_ps(chunk->length));
        _mm_storeu_ps(residual, r);
        const __m128 ux =
            _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_div_ps(dx, length), minusHalf), r), step);
        const __m128 uy =
            _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_div_ps(dy, length), minusHalf), r), step);
        const __m128 uz =
            _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_div_ps(dz, length), minusHalf), r), step);
        px = _mm_add_ps(px, ux);
        py = _mm_add_ps(py, uy);
        pz = _mm_add_ps(pz, uz);
        qx = _mm_sub_ps(qx, ux);
        qy = _mm_sub_ps(qy, uy);
        qz = _mm_sub_ps(qz, uz);

        _MM_TRANSPOSE4_PS(px, py, pz, pw);
        _MM_TRANSPOSE4_PS(qx, qy, qz, qw);
        _mm_store_ps(p0, px);
        _mm_store_ps(p1, py);
        _mm_store_ps(p2, pz);
        _mm_store_ps(p3, pw);
        _mm_store_ps(q0, qx);
        _mm_store_ps(q1, qy);
        _mm_store_ps(q2, qz);
        _mm_store_ps(q3, qw);
    }
    return _mm_movemask_ps(zeroSeen) == 0;
}

// Transposes the 4 x 4 block in each 128-bit half of the four rows.
__attribute__((target("avx"))) inline void transposeHalves(__m256 &row0, __m256 &row1, __m256 &row2,
                                                           __m256 &row3) {
    const __m256 t0 = _mm256_unpacklo_ps(row0, row1);
    const __m256 t1 = _mm256_unpacklo_ps(row2, row3);
    const __m256 t2 = _mm256_unpackhi_ps(row0, row1);
    const __m256 t3 = _mm256_unpackhi_ps(row2, row3);
    row0 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
    row1 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    row2 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
    row3 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

// The same as runLevel, eight updates at a time (two chunks side by side, one in each half of
// the 256-bit registers); a level's odd last chunk goes through runLevel. Call only where the
// processor and the system support AVX.
__attribute__((target("avx"))) bool runLevelWide(const BtLevelChunk *chunk, const BtLevelChunk *end,
                                                 BtPaddedPoint *points, float *residual,
                                                 float step) {
    const __m256 steps = _mm256_set1_ps(step);
    const __m256 minusHalf = _mm256_set1_ps(-0.5f);
    const __m256 zero = _mm256_setzero_ps();
    __m256 zeroSeen = _mm256_setzero_ps();
    for (; end - chunk >= 2; chunk += 2, residual += 2 * lanes) {
        const BtLevelChunk &low = chunk[0];
        const BtLevelChunk &high = chunk[1];
        float *p[8], *q[8];
        for (int lane = 0; lane < lanes; ++lane) {
            p[lane] = &points[low.point1[lane]].x;
            p[lane + 4] = &points[high.point1[lane]].x;
            q[lane] = &points[low.point2[lane]].x;
            q[lane + 4] = &points[high.point2[lane]].x;
        }
        // Rows hold one point of each chunk; a transpose within each half gives x, y, z, pad.
        __m256 p0 =
            _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(p[0])), _mm_load_ps(p[4]), 1);
        __m256 p1 =
            _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(p[1])), _mm_load_ps(p[5]), 1);
        __m256 p2 =
            _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(p[2])), _mm_load_ps(p[6]), 1);
        __m256 p3 =
            _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(p[3])), _mm_load_ps(p[7]), 1);
        __m256 q0 =
            _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(q[0])), _mm_load_ps(q[4]), 1);
        __m256 q1 =
            _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(q[1])), _mm_load_ps(q[5]), 1);
        __m256 q2 =
            _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(q[2])), _mm_load_ps(q[6]), 1);
        __m256 q3 =
            _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(q[3])), _mm_load_ps(q[7]), 1);
        transposeHalves(p0, p1, p2, p3);
        transposeHalves(q0, q1, q2, q3);

        const __m256 dx = _mm256_sub_ps(p0, q0);
        const __m256 dy = _mm256_sub_ps(p1, q1);
        const __m256 dz = _mm256_sub_ps(p2, q2);
        const __m256 squared = _mm256_add_ps(
            _mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy)), _mm256_mul_ps(dz, dz));
        const __m256 length = _mm256_sqrt_ps(squared);
        zeroSeen = _mm256_or_ps(zeroSeen, _mm256_cmp_ps(length, zero, _CMP_EQ_OQ));
        const __m256 wanted = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(low.length)),
                                                   _mm_loadu_ps(high.length), 1);
        const __m256 r = _mm256_sub_ps(length, wanted);
        _mm256_storeu_ps(residual, r);
        const __m256 ux = _mm256_mul_ps(
            _mm256_mul_ps(_mm256_mul_ps(_mm256_div_ps(dx, length), minusHalf), r), steps);
        const __m256 uy = _mm256_mul_ps(
            _mm256_mul_ps(_mm256_mul_ps(_mm256_div_ps(dy, length), minusHalf), r), steps);
        const __m256 uz = _mm256_mul_ps(
            _mm256_mul_ps(_mm256_mul_ps(_mm256_div_ps(dz, length), minusHalf), r), steps);
        p0 = _mm256_add_ps(p0, ux);
        p1 = _mm256_add_ps(p1, uy);
        p2 = _mm256_add_ps(p2, uz);
        q0 = _mm256_sub_ps(q0, ux);
        q1 = _mm256_sub_ps(q1, uy);
        q2 = _mm256_sub_ps(q2, uz);

        transposeHalves(p0, p1, p2, p3);
        transposeHalves(q0, q1, q2, q3);
        _mm_store_ps(p[0], _mm256_castps256_ps128(p0));
        _mm_store_ps(p[1], _mm256_castps256_ps128(p1));
        _mm_store_ps(p[2], _mm256_castps256_ps128(p2));
        _mm_store_ps(p[3], _mm256_castps256_ps128(p3));
        _mm_store_ps(p[4], _mm256_extractf128_ps(p0, 1));
        _mm_store_ps(p[5], _mm256_extractf128_ps(p1, 1));
        _mm_store_ps(p[6], _mm256_extractf128_ps(p2, 1));
        _mm_store_ps(p[7], _mm256_extractf128_ps(p3, 1));
        _mm_store_ps(q[0], _mm256_castps256_ps128(q0));
        _mm_store_ps(q[1], _mm256_castps256_ps128(q1));
        _mm_store_ps(q[2], _mm256_castps256_ps128(q2));
        _mm_store_ps(q[3], _mm256_castps256_ps128(q3));
        _mm_store_ps(q[4], _mm256_extractf128_ps(q0, 1));
        _mm_store_ps(q[5], _mm256_extractf128_ps(q1, 1));
        _mm_store_ps(q[6], _mm256_extractf128_ps(q2, 1));
        _mm_store_ps(q[7], _mm256_extractf128_ps(q3, 1));
    }
    bool noZero = _mm256_movemask_ps(zeroSeen) == 0;
    if (chunk != end) noZero = runLevel(chunk, end, points, residual, _mm_set1_ps(step)) && noZero;
    return noZero;
}

PassResult runLevelRelaxationPass(void *context, float step) {
    return static_cast<BtLevelRelaxation *>(context)->runPass(step);
}

}  // namespace

BtLevelRelaxation::BtLevelRelaxation(const BtDArray<Dist> &dists, const BtDArray<BtPoint> &coords,
                                     const BtDArray<FlagSet> &known, BtLaneChoice laneChoice,
                                     BtSumPlace sumPlace)
    : dists(dists) {
    wide = laneChoice == BtLaneChoice::widest && __builtin_cpu_supports("avx");
    const int pointCount = coords.count;
    BtDArray<std::int32_t> level(dists.count);
    const int levelCount = assignLevels(dists, pointCount, level);

    // Chunks per level, then where each level's slots begin.
    BtDArray<std::int32_t> fill(levelCount + 1);
    for (int i = 0; i < dists.count; ++i)
        ++fill[level[i]];
    levelEnd.resize(levelCount);
    int chunkCount = 0;
    for (int l = 1; l <= levelCount; ++l) {
        const int width = fill[l];
        fill[l] = chunkCount * lanes;  // next free slot of level l
        chunkCount += (width + lanes - 1) / lanes;
        levelEnd[l - 1] = chunkCount;
    }

    // Residual slots in level order, file order within a level; -1 marks padding.
    slotOf.resize(dists.count);
    BtDArray<std::int32_t> fileOf(chunkCount * lanes);
    for (int s = 0; s < fileOf.count; ++s)
        fileOf[s] = -1;
    for (int i = 0; i < dists.count; ++i) {
        const int slot = fill[level[i]]++;
        slotOf[i] = slot;
        fileOf[slot] = i;
        if (dists[i].point1 == dists[i].point2) selfDistance = true;
    }

    // Points numbered by first use in level order, so that nearby updates touch nearby memory;
    // the two spare points come last.
    BtDArray<std::int32_t> renumber(pointCount);
    for (int j = 0; j < pointCount; ++j)
        renumber[j] = -1;
    for (int s = 0; s < fileOf.count; ++s) {
        if (fileOf[s] < 0) continue;
        const Dist &dist = dists[fileOf[s]];
        if (renumber[dist.point1] < 0) renumber[dist.point1] = usedCount++;
        if (renumber[dist.point2] < 0) renumber[dist.point2] = usedCount++;
    }
    original.resize(usedCount);
    int givenCount = 0;
    for (int j = 0; j < pointCount; ++j) {
        if (renumber[j] < 0) continue;
        original[renumber[j]] = j;
        if (known[j].x != 0 || known[j].y != 0 || known[j].z != 0) ++givenCount;
    }
    given.resize(givenCount);
    givenCount = 0;
    for (int k = 0; k < usedCount; ++k) {
        const int j = original[k];
        const FlagSet &fixed = known[j];
        if (fixed.x == 0 && fixed.y == 0 && fixed.z == 0) continue;
        const int axes = (fixed.x != 0 ? 1 : 0) | (fixed.y != 0 ? 2 : 0) | (fixed.z != 0 ? 4 : 0);
        given[givenCount++] = BtGivenPoint{k, axes, coords[j].x, coords[j].y, coords[j].z};
    }

    chunks.resize(chunkCount);
    for (int s = 0; s < fileOf.count; ++s) {
        BtLevelChunk &chunk = chunks[s / lanes];
        const int lane = s % lanes;
        if (fileOf[s] < 0) {  // padding: the spare points, already at length 1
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

    renumbered.resize(dists.count);
    for (int i = 0; i < dists.count; ++i) {
        const Dist &dist = dists[i];
        renumbered[i] = Dist{renumber[dist.point1], renumber[dist.point2], dist.length};
    }

    points.resize(usedCount + 2);
    for (int k = 0; k < usedCount; ++k) {
        const BtPoint &at = coords[original[k]];
        points[k] = BtPaddedPoint{at.x, at.y, at.z, 0.0f};
    }
    points[usedCount] = BtPaddedPoint{0.0f, 0.0f, 0.0f, 0.0f};
    points[usedCount + 1] = BtPaddedPoint{1.0f, 0.0f, 0.0f, 0.0f};
    snapshot.resize(usedCount + 2);
    residual.resize(chunkCount * lanes);
    summedResidual.resize(chunkCount * lanes);
    if (sumPlace == BtSumPlace::helperThread ||
        (sumPlace == BtSumPlace::chosen && helperPays(dists, usedCount)))
        summer.startHelper();
}

PassResult BtLevelRelaxation::runPass(float step) {
    const bool sameStep = step == lastStep;
    lastStep = step;
    if (ahead == Ahead::done && aheadStep != step) {
        // The previous pass did not improve: this pass starts again with the halved factor.
        std::memcpy(points.items, snapshot.items, sizeof(BtPaddedPoint) * points.count);
        ahead = Ahead::none;
    } else if (ahead == Ahead::metZero) {
        std::memcpy(points.items, snapshot.items, sizeof(BtPaddedPoint) * points.count);
        ahead = Ahead::none;
        return runPlainFallback(step);
    }
    if (ahead == Ahead::none) {
        if (selfDistance || plainPassesLeft > 0) {
            if (plainPassesLeft > 0) --plainPassesLeft;
            const PassResult result =
                runPlainPass(renumbered.items, renumbered.count, points.items, step);
            restoreGiven();
            return result;
        }
        std::memcpy(snapshot.items, points.items, sizeof(BtPaddedPoint) * points.count);
        if (!runLevels(step)) {
            std::memcpy(points.items, snapshot.items, sizeof(BtPaddedPoint) * points.count);
            return runPlainFallback(step);
        }
        restoreGiven();
        plainStreak = 0;
    }

    // This pass's levels have run. With a helper thread, its residuals are added up there
    // while, if the step factor held last time, the next pass's levels run ahead; without
    // one, running ahead would gain nothing and be lost whenever the factor halves.
    residual.swap(summedResidual);
    summer.post(summedResidual.items, slotOf.items, slotOf.count);
    ahead = Ahead::none;
    if (sameStep && summer.hasHelper()) {
        std::memcpy(snapshot.items, points.items, sizeof(BtPaddedPoint) * points.count);
        if (runLevels(step)) {
            restoreGiven();
            ahead = Ahead::done;
            aheadStep = step;
        } else {
            ahead = Ahead::metZero;
        }
    }
    return summer.finish();
}

// A zero length draws random numbers, which only the file order gets right: the pass runs the
// plain way from its start, and the level way rests for a while, longer each time it fails
// again.
PassResult BtLevelRelaxation::runPlainFallback(float step) {
    const PassResult result = runPlainPass(renumbered.items, renumbered.count, points.items, step);
    restoreGiven();
    plainPassesLeft = (1 << (plainStreak < 16 ? plainStreak : 16)) - 1;
    ++plainStreak;
    return result;
}

void BtLevelRelaxation::copyPositions(BtDArray<BtPoint> &fitted) const {
    // A pass run ahead is not part of the result.
    const BtPaddedPoint *current = ahead == Ahead::none ? points.items : snapshot.items;
    for (int k = 0; k < usedCount; ++k) {
        const BtPaddedPoint &at = current[k];
        fitted[original[k]] = BtPoint{at.x, at.y, at.z};
    }
}

bool BtLevelRelaxation::runLevels(float step) {
    const __m128 steps = _mm_set1_ps(step);
    int begin = 0;
    for (int l = 0; l < levelEnd.count; ++l) {
        const int end = levelEnd[l];
        const bool noZero = wide ? runLevelWide(chunks.items + begin, chunks.items + end,
                                                points.items, residual.items + begin * lanes, step)
                                 : runLevel(chunks.items + begin, chunks.items + end, points.items,
                                            residual.items + begin * lanes, steps);
        if (!noZero) return false;
        begin = end;
    }
    return true;
}

void BtLevelRelaxation::restoreGiven() {
    for (int g = 0; g < given.count; ++g) {
        const BtGivenPoint &at = given[g];
        BtPaddedPoint &point = points[at.point];
        if ((at.axes & 1) != 0) point.x = at.x;
        if ((at.axes & 2) != 0) point.y = at.y;
        if ((at.axes & 4) != 0) point.z = at.z;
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

bool levelsPay(const BtDArray<Dist> &dists, int pointCount) {
    // Measured on 2-core x86-64 machines: a level of one update (a chain listed link by link)
    // runs about 15% slower than the plain pass, two per level already about 20% faster. With
    // wide levels the level way takes half the plain pass's time where consecutive distances
    // share no point (the plain pass then overlaps its updates by itself) and a fifth to a
    // quarter where they mostly do, from 10,000 points to beyond the caches.
    constexpr int minDistances = 64;  // below this a run takes microseconds either way
    constexpr int minMeanWidth = 2;
    constexpr int maxDistances = 0x7fffffff / lanes / 2;  // padded slots stay within an int
    if (dists.count < minDistances || dists.count > maxDistances) return false;
    for (int i = 0; i < dists.count; ++i)
        if (dists[i].point1 == dists[i].point2) return false;  // a zero length in every pass
    BtDArray<std::int32_t> level(dists.count);
    const int levelCount = assignLevels(dists, pointCount, level);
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
