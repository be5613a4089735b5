// The two ways the relaxation runs its passes, for relax*.cpp and their tests only. Both give
// the same bits: the plain way sweeps the distances in file order; the level way runs
// independent updates side by side and falls back to the plain sweep where order would show.
#ifndef TRILAX_FITTING_RELAX_INTERNAL_H
#define TRILAX_FITTING_RELAX_INTERNAL_H

#include <cstdint>

#include "fitting/pointset.h"
#include "fitting/relax.h"

// ---- One pass ----------------------------------------------------------------------------

// The values of one pass before they become a summary.
struct PassResult {
    float sum;       // sum of squared residuals, added in file order
    float maxError;  // largest absolute residual; -1 when none compared
    int maxIndex;    // file index of the distance holding maxError; -1 when none
};

// A point padded to 16 bytes, so that one aligned vector load holds it; `pad` is never read
// as part of a result.
struct BtPaddedPoint {
    float x, y, z, pad;
};

// One sweep over `count` distances in file order, moving both end points of each at once, then
// nothing else (the restore of given coordinates is the caller's). Draws drand48() three times
// for every distance whose current length is exactly zero. Defined for BtPoint and
// BtPaddedPoint.
template <class Point>
PassResult runPlainPass(const Dist *dists, int count, Point *points, float step);

// ---- The pass loop -----------------------------------------------------------------------

// Runs `runPass` (given the step factor) until the step factor falls below its floor, tells
// `observer` after every pass and returns the last pass's summary, taking the pair from
// `dists`. Every pass must leave the restored positions behind.
using BtPassRunner = PassResult (*)(void *context, float step);
FitSummary btRunPasses(const BtDArray<Dist> &dists, BtPassRunner runPass, void *context,
                       const PassObserver *observer);

// ---- The two ways ------------------------------------------------------------------------

// relaxPoints(), always the plain way.
FitSummary relaxPointsPlain(const BtDArray<Dist> &dists, const BtDArray<BtPoint> &coords,
                            const BtDArray<FlagSet> &known, BtDArray<BtPoint> &fitted,
                            const PassObserver *observer);

// relaxPoints(), always the level way, whatever the structure; same contract and same bits.
FitSummary relaxPointsLevels(const BtDArray<Dist> &dists, const BtDArray<BtPoint> &coords,
                             const BtDArray<FlagSet> &known, BtDArray<BtPoint> &fitted,
                             const PassObserver *observer);

// True when the level way is expected to be clearly faster than the plain way for these
// distances over `pointCount` points: enough updates side by side on average, and no distance
// from a point to itself (its length is zero in every pass, so every pass would run plain).
bool levelsPay(const BtDArray<Dist> &dists, int pointCount);

#endif  // TRILAX_FITTING_RELAX_INTERNAL_H
