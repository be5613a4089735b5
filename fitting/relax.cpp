// The distance relaxation. Every step is one single-precision operation in the order written;
// the build forbids contraction into fused multiply-add, so the bits are the same everywhere.
#include "fitting/relax.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double minStepFactor = 0.0001;

struct PassResult {
    float sum;
    float maxError;
    int maxPoint1;
    int maxPoint2;
};

// One sweep over the distances in file order, moving both end points of each at once.
PassResult runPass(const BtDArray<Dist> &dists, BtPoint *points, float step) {
    PassResult result{0.0f, -1.0f, 0, 0};
    for (int i = 0; i < dists.count; ++i) {
        const Dist &dist = dists[i];
        BtPoint &p = points[dist.point1];
        BtPoint &q = points[dist.point2];
        float dx = p.x - q.x;
        float dy = p.y - q.y;
        float dz = p.z - q.z;
        const float length = sqrtf((dx * dx + dy * dy) + dz * dz);
        float divisor = length;
        if (length == 0.0f) {
            // Coinciding points: push them apart along a random direction.
            dz = static_cast<float>(drand48());
            dy = static_cast<float>(drand48());
            dx = static_cast<float>(drand48());
            divisor = sqrtf((dx * dx + dy * dy) + dz * dz);
        }
        const float residual = length - dist.length;
        if (std::fabs(residual) > result.maxError) {
            result.maxError = std::fabs(residual);
            result.maxPoint1 = dist.point1;
            result.maxPoint2 = dist.point2;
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

// Puts every fixed coordinate back to its given value.
void restoreFixed(const BtDArray<BtPoint> &coords, const BtDArray<FlagSet> &known,
                  BtPoint *points) {
    for (int j = 0; j < coords.count; ++j) {
        if (known[j].x != 0) points[j].x = coords[j].x;
        if (known[j].y != 0) points[j].y = coords[j].y;
        if (known[j].z != 0) points[j].z = coords[j].z;
    }
}

}  // namespace

FitSummary relaxPoints(const BtDArray<Dist> &dists, const BtDArray<BtPoint> &coords,
                       const BtDArray<FlagSet> &known, BtDArray<BtPoint> &fitted,
                       const PassObserver *observer) {
    fitted = coords;
    const float count = static_cast<float>(dists.count);
    float step = 1.0f;
    float bestMean = FLT_MAX;
    for (int pass = 1;; ++pass) {
        const PassResult result = runPass(dists, fitted.items, step);
        restoreFixed(coords, known, fitted.items);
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
        if (done) return FitSummary{mean, result.maxError, result.maxPoint1, result.maxPoint2};
    }
}
