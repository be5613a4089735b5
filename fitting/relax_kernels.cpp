// The level way's kernels: the updates of one level, four or eight side by side.
//
// Each lane does the plain pass's operations in the plain pass's order: the vector square root
// and division are correctly rounded, nothing flushes to zero and nothing fuses a multiply with
// an add, so every lane's bits are those of the plain pass. The two kernels are alike but for
// the vector width; they stay apart because the wide one needs AVX, chosen at run time.
#include <immintrin.h>

#include "fitting/relax_internal.h"

namespace {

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

// One row from two points: `low` in the lower half, `high` in the upper.
__attribute__((target("avx"))) inline __m256 loadHalves(const float *low, const float *high) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(low)), _mm_load_ps(high), 1);
}

// Stores the halves of `row` back to the two points loadHalves() took them from. Within a
// level only the spare points, which never change, are stored more than once (and a point
// joined to itself, whose pass is thrown away), so the order of the stores does not show.
__attribute__((target("avx"))) inline void storeHalves(float *low, float *high, __m256 row) {
    _mm_store_ps(low, _mm256_castps256_ps128(row));
    _mm_store_ps(high, _mm256_extractf128_ps(row, 1));
}

}  // namespace

bool btRunLevelFour(const BtLevelChunk *chunk, const BtLevelChunk *end, BtPaddedPoint *points,
                    float *residual, float step) {
    const __m128 steps = _mm_set1_ps(step);
    const __m128 minusHalf = _mm_set1_ps(-0.5f);
    const __m128 zero = _mm_setzero_ps();
    __m128 zeroSeen = _mm_setzero_ps();
    for (; chunk != end; ++chunk, residual += chunkLanes) {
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
            _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_div_ps(dx, length), minusHalf), r), steps);
        const __m128 uy =
            _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_div_ps(dy, length), minusHalf), r), steps);
        const __m128 uz =
            _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_div_ps(dz, length), minusHalf), r), steps);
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

// Two chunks side by side, one in each half of the 256-bit registers.
__attribute__((target("avx"))) bool btRunLevelEight(const BtLevelChunk *chunk,
                                                    const BtLevelChunk *end, BtPaddedPoint *points,
                                                    float *residual, float step) {
    const __m256 steps = _mm256_set1_ps(step);
    const __m256 minusHalf = _mm256_set1_ps(-0.5f);
    const __m256 zero = _mm256_setzero_ps();
    __m256 zeroSeen = _mm256_setzero_ps();
    for (; end - chunk >= 2; chunk += 2, residual += 2 * chunkLanes) {
        const BtLevelChunk &low = chunk[0];
        const BtLevelChunk &high = chunk[1];
        float *p[8], *q[8];
        for (int lane = 0; lane < chunkLanes; ++lane) {
            p[lane] = &points[low.point1[lane]].x;
            p[lane + 4] = &points[high.point1[lane]].x;
            q[lane] = &points[low.point2[lane]].x;
            q[lane + 4] = &points[high.point2[lane]].x;
        }
        // Rows hold one point of each chunk; a transpose within each half gives x, y, z, pad.
        __m256 p0 = loadHalves(p[0], p[4]);
        __m256 p1 = loadHalves(p[1], p[5]);
        __m256 p2 = loadHalves(p[2], p[6]);
        __m256 p3 = loadHalves(p[3], p[7]);
        __m256 q0 = loadHalves(q[0], q[4]);
        __m256 q1 = loadHalves(q[1], q[5]);
        __m256 q2 = loadHalves(q[2], q[6]);
        __m256 q3 = loadHalves(q[3], q[7]);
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
        storeHalves(p[0], p[4], p0);
        storeHalves(p[1], p[5], p1);
        storeHalves(p[2], p[6], p2);
        storeHalves(p[3], p[7], p3);
        storeHalves(q[0], q[4], q0);
        storeHalves(q[1], q[5], q1);
        storeHalves(q[2], q[6], q2);
        storeHalves(q[3], q[7], q3);
    }
    bool noZero = _mm256_movemask_ps(zeroSeen) == 0;
    if (chunk != end) noZero = btRunLevelFour(chunk, end, points, residual, step) && noZero;
    return noZero;
}
