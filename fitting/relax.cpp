// The distance relaxation. Every step is one single-precision operation in the order written;
// the build forbids contraction into fused multiply-add, so the bits are the same everywhere.
// This file holds the plain way, the reference, and the pass loop both ways share; the level
// way is relax_levels.cpp, and relax_choice.cpp decides which way runs.
#include "fitting/relax.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "fitting/relax_internal.h"

namespace {

constexpr double minStepFactor = 0.0001;

// Puts every fixed coordinate back to its value in `coords`.
void restoreFixed(const BtDArray<BtPoint> &coords, const BtDArray<FlagSet> &known,
                  BtPoint *points) {
    for (int j = 0; j < coords.count; ++j) {
        if (known[j].x != 0) points[j].x = coords[j].x;
        if (known[j].y != 0) points[j].y = coords[j].y;
        if (known[j].z != 0) points[j].z = coords[j].z;
    }
}

PassResult runPlainRelaxationPass(void *context, float step) {
    return static_cast<BtPlainRelaxation *>(context)->runPass(step);
}

}  // namespace

template <class Point>
PassResult runPlainPass(const Dist *dists, int count, Point *points, float step) {
    PassResult result{0.0f, -1.0f, -1};
    for (int i = 0; i < count; ++i) {
        const Dist &dist = dists[i];
        Point &p = points[dist.point1];
        Point &q = points[dist.point2];
        float dx = p.x - q.x;
        float dy = p.y - q.y;
        float dz = p.z - q.z;
        const float length = sqrtf((dx * dx + dy * dy) + dz * dz);
        float divisor = length;
        if (length == 0.0f) {
            // Coinciding points: push them apart along a random direction. The draws fill z
            // first, then y, then x, and that order is part of the results: it fixes the
            // direction, and so the fitted positions of every file with a zero length, which
            // must not change from run to run or from one version to the next.
            dz = static_cast<float>(drand48());
            dy = static_cast<float>(drand48());
            dx = static_cast<float>(drand48());
            divisor = sqrtf((dx * dx + dy * dy) + dz * dz);
        }
        const float residual = length - dist.length;
        if (std::fabs(residual) > result.maxError) {
            result.maxError = std::fabs(residual);
            result.maxIndex = i;
        }
        result.sum = result.sum + residual * residual;
        const float ux = dx / divisor * -0.5f * residual * step;
        const float uy = dy / divisor * -0.5f * residual * step;
        const float uz = dz / divisor * -0.5f * residual * step;
        p.x += ux;
        p.y += uy;
        p.z += uz;
        q.x -= ux;
        q.y -= uy;
        q.z -= uz;
    }
    return result;
}

template PassResult runPlainPass<BtPoint>(const Dist *, int, BtPoint *, float);
template PassResult runPlainPass<BtPaddedPoint>(const Dist *, int, BtPaddedPoint *, float);

FitSummary btRunPasses(const BtDArray<Dist> &dists, BtPassRunner runPass, void *context,
                       const PassObserver *observer) {
    const float count = static_cast<float>(dists.count);
    float step = 1.0f;
    float bestMean = FLT_MAX;
    for (int pass = 1;; ++pass) {
        const PassResult result = runPass(context, step);
        const float mean = result.sum / count;
        bool done = false;
        if (mean < bestMean) {
            bestMean = mean;
        } else {
            step = step * 0.5f;
            done = static_cast<double>(step) < minStepFactor;
        }
        if (observer != nullptr && observer->passDone != nullptr)
            observer->passDone(observer->context, pass, mean, step);
        if (done) {
            if (result.maxIndex < 0) return FitSummary{mean, result.maxError, 0, 0};
            const Dist &worst = dists[result.maxIndex];
            return FitSummary{mean, result.maxError, worst.point1, worst.point2};
        }
    }
}

BtPlainRelaxation::BtPlainRelaxation(const BtDArray<Dist> &dists, const BtDArray<BtPoint> &coords,
                                     const BtDArray<FlagSet> &known, BtDArray<BtPoint> &fitted)
    : dists(dists), coords(coords), known(known), fitted(fitted) {
    fitted = coords;
}

PassResult BtPlainRelaxation::runPass(float step) {
    const PassResult result = runPlainPass(dists.items, dists.count, fitted.items, step);
    restoreFixed(coords, known, fitted.items);
    return result;
}

FitSummary relaxPointsPlain(const BtDArray<Dist> &dists, const BtDArray<BtPoint> &coords,
                            const BtDArray<FlagSet> &known, BtDArray<BtPoint> &fitted,
                            const PassObserver *observer) {
    BtPlainRelaxation relaxation(dists, coords, known, fitted);
    return btRunPasses(dists, runPlainRelaxationPass, &relaxation, observer);
}

FitSummary relaxPoints(const BtDArray<Dist> &dists, const BtDArray<BtPoint> &coords,
                       const BtDArray<FlagSet> &known, BtDArray<BtPoint> &fitted,
                       const PassObserver *observer) {
    if (levelsPay(dists, coords.count))
        return relaxPointsLevels(dists, coords, known, fitted, observer);
    return relaxPointsPlain(dists, coords, known, fitted, observer);
}
