// What the misplaced-point and folded-region detectors share: which distances they judge,
// positions in double, least-squares planes and mirror images through them.
#ifndef TRILAX_INSPECT_MISPLACED_PARTS_H
#define TRILAX_INSPECT_MISPLACED_PARTS_H

#include <cmath>
#include <vector>

#include "inspect/joint_solve.h"
#include "inspect/misplaced.h"

// ---- Distances (misplaced.cpp) -----------------------------------------------------------

// A named point's or region's solve must cut the weighted sum of squares of its distances to
// this share, halving their RMS residual when the weights are equal.
constexpr double misplacedRequiredDrop = 0.25;

// Whether `statistic`, `weights` and `known` have the sizes BtMisplacedInput requires.
bool misplacedSizesAgree(const BtMisplacedInput &in);

// The weight of distance `k`: 1 without weights.
double misplacedWeight(const BtMisplacedInput &in, int k);

// Whether distance `k` is judged: between two different points, with a statistic, a finite
// length, a positive finite weight and both ends at finite coordinates.
bool misplacedJudged(const BtMisplacedInput &in, int k);

// Whether distance `k` is beyond the threshold.
inline bool misplacedBeyond(const BtMisplacedInput &in, int k) {
    return std::fabs(in.statistic[k]) > in.threshold;
}

// The median of the positive values, 0 when there is none: the statistic per unit of residual
// given to a distance within the threshold after a move, whose own ratio means nothing.
double typicalRatio(std::vector<double> ratios);

// ---- Positions (misplaced.cpp) -----------------------------------------------------------

inline BtPosition positionOf(const BtPoint &p) {
    return BtPosition{p.x, p.y, p.z};
}

inline bool isFinite(const BtPosition &p) {
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

inline double separation(const BtPosition &a, const BtPosition &b) {
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Root mean square of `values`; 0 for none.
double rootMeanSquare(const std::vector<double> &values);

// ---- Planes (misplaced.cpp) --------------------------------------------------------------

// The least-squares plane of some points: their centroid, the principal directions of their
// scatter as unit vectors (the flattest first, so directions[0] is the plane's normal), and
// their size (the root of the mean squared distance from the centroid).
struct BtPlaneFit {
    BtPosition centroid;
    BtPosition directions[3];
    double size;
};

// The plane of `points`, which must not be empty and must be finite.
BtPlaneFit fitPlane(const std::vector<BtPosition> &points);

// The mirror image of `p` through the plane.
BtPosition mirrorImage(const BtPosition &p, const BtPlaneFit &plane);

#endif  // TRILAX_INSPECT_MISPLACED_PARTS_H
