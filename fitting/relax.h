// The distance relaxation: moves the points towards the required lengths, in single precision.
#ifndef TRILAX_FITTING_RELAX_H
#define TRILAX_FITTING_RELAX_H

#include "fitting/pointset.h"

// ---- Result ------------------------------------------------------------------------------

// The values of the last pass.
struct FitSummary {
    float meanError;  // sum of squared residuals / number of distances (NaN with none)
    float maxError;   // largest absolute residual; -1 when no residual was compared
    int maxPoint1;    // zero-based pair of the distance holding maxError; 0 and 0 when none
    int maxPoint2;
};

// ---- Progress ----------------------------------------------------------------------------

// Optional observer, told after every pass: the pass number (from 1), that pass's mean and the
// step factor the next pass would use. It must not touch the arrays being fitted.
struct PassObserver {
    void (*passDone)(void *context, int pass, float mean, float stepFactor) = nullptr;
    void *context = nullptr;
};

// ---- Relaxation --------------------------------------------------------------------------

// Sets `fitted` to a copy of `coords`, then runs passes over `dists` until the step factor
// falls below 0.0001, and returns the last pass's summary. After every pass, each coordinate
// that `known` marks fixed is put back to its value in `coords`. Every point index in `dists`
// must be below coords.count, and `known` must have coords.count elements. Draws from drand48()
// once per axis for every distance whose current length is exactly zero, so results depend on the
// generator's state (unseeded in the tool: every run draws the same sequence). Writes nothing.
FitSummary relaxPoints(const BtDArray<Dist> &dists, const BtDArray<BtPoint> &coords,
                       const BtDArray<FlagSet> &known, BtDArray<BtPoint> &fitted,
                       const PassObserver *observer = nullptr);

#endif  // TRILAX_FITTING_RELAX_H
