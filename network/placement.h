// Starting positions from the distances alone: every point a parameter file leaves without a
// position placed where its distances (and the fixed coordinates) put it.
#ifndef TRILAX_NETWORK_PLACEMENT_H
#define TRILAX_NETWORK_PLACEMENT_H

#include <array>
#include <vector>

#include "fitting/pointset.h"

// ---- Options -----------------------------------------------------------------------------

// How the first layout meets the points the placement holds.
enum class BtPlacementFrame {
    automatic,  // heldFirst when at least 2% of the points, and at least 10, are held; else
                // freeFirst
    freeFirst,  // laid out and majorised without them, then turned onto them: a few anchors
                // cannot pull a layout that starts mirrored out of its fold
    heldFirst,  // turned onto them at once and majorised around them: many held points keep
                // the layout from folding and make each iteration cheaper
};

// What to place and how hard to try. The defaults suit the command's own start.
struct BtPlacementOptions {
    // True: a point with an estimate starts there and is held while the others are placed
    // around it (the command's default start). False: every estimate is ignored and every
    // point that is not fully fixed is placed from the distances (--start=distances).
    bool useEstimates = true;
    // One weight per distance (1/sigma^2), or empty for a weight of 1 everywhere. A distance
    // whose weight is not positive and finite is left out, as is one with a negative or
    // non-finite length and one joining a point to itself.
    std::vector<double> weights;
    // Coordinates beyond the three the stress is first minimised in, squeezed out afterwards,
    // when the layout is made free first (see BtPlacementFrame); 0 minimises in three
    // dimensions from the start. Negative counts as 0, above 6 as 6.
    int extraDimensions = 3;
    // Repair rounds after the descent (see repairPlacement); 0 skips them.
    int repairRounds = 20;
    // How the layout meets the held points (see BtPlacementFrame).
    BtPlacementFrame frame = BtPlacementFrame::automatic;
};

// ---- Result ------------------------------------------------------------------------------

using BtPlacePosition = std::array<double, 3>;

// Why a point is named.
enum class BtPlacementIssue {
    noDistance,    // neither a distance nor an estimate, and not fully fixed: not placed, its
                   // position is NaN on every free axis
    fewDistances,  // after points like it are set aside, fewer distances to the rest than its
                   // free axes plus one: placed, but its distances do not decide where (a
                   // point with three distances, say, has a mirror image that fits as well)
    flexiblePart,  // in a part no distance joins to the part that holds the frame (the fixed
                   // or held points, or without them the largest part): placed in a frame of
                   // its own, which any rigid motion and reflection may move
};

struct BtPlacementNote {
    int point;  // zero-based
    BtPlacementIssue issue;
};

// One stage of the placement, for the report: its name (a string literal), the weighted sum
// of squared residuals of every distance where it left the points (NaN while a point of a
// distance has no position), and its wall time in seconds.
struct BtPlacementStage {
    const char *name;
    double squares;
    double seconds;
};

struct BtPlacement {
    // One per point (none for a count of 0 or below). Fixed axes hold their fixed value
    // exactly; held points their estimate; every other point where the placement put it.
    std::vector<BtPlacePosition> positions;
    // The points named, ascending by point; a point is named at most once (noDistance before
    // fewDistances before flexiblePart).
    std::vector<BtPlacementNote> notes;
    // True when no point was held and no coordinate fixed: the positions are right up to any
    // rigid motion and a reflection, so compare them with others after aligning them.
    bool frameFree = false;
    // The stages in the order they ran.
    std::vector<BtPlacementStage> stages;
};

// ---- Placement ---------------------------------------------------------------------------

// Places every point of `points` that the options do not hold (fully fixed points are always
// held). The stages: graph distances from a few pivots give a first layout (pivot MDS, Brandes
// and Pich) in three plus `extraDimensions` coordinates, turned and moved onto the held
// points (Procrustes, with reflection); the weighted stress is minimised by majorisation
// (SMACOF, de Leeuw) with held points and fixed coordinates kept, the extra coordinates
// squeezed out by a growing penalty; then Levenberg-Marquardt takes every placed point to the
// nearest least-squares optimum and repairPlacement moves points and regions out of mirrored
// valleys. Deterministic: the same input gives the same bits. Never fails: a point that cannot
// be placed is named with noDistance. Work: a few shortest-path searches and one sparse
// factorization per stage of the squeeze, then one per iteration of the descent.
BtPlacement placeFromDistances(const PointSet &points, const BtPlacementOptions &options);

// ---- Repair ------------------------------------------------------------------------------

// What a repair round may move: a point that is neither held nor fully fixed.
struct BtRepairInput {
    const BtDArray<Dist> &dists;
    const BtDArray<FlagSet> &known;
    const std::vector<char> &held;       // per point, non-zero: never moved
    const std::vector<double> &weights;  // per distance, or empty for 1 everywhere
};

// The outcome of the repair rounds: how many rounds ran, how many moves were kept, and the
// weighted sum of squares before and after.
struct BtRepairResult {
    int rounds;
    int pointMoves;
    int regionMoves;
    double squaresBefore;
    double squaresAfter;
};

// Moves points and regions that sit in a mirrored valley of the weighted sum of squares out
// of it, starting from `positions` (one per point, finite for every point with a distance),
// which it updates in place. Each round estimates the noise from the residuals (the median
// absolute residual), takes the points most of whose distances are beyond three times it,
// and tries for each: its mirror image through the least-squares plane of its neighbours, and
// a solve of the point alone from several starts; then for the groups such points form, the
// group mirrored through the plane of the points around it and through its own plane, solved
// jointly with the points around it. A move stays only when, after a descent of the points
// around it, the weighted sum of squares of all distances drops. Rounds end when a round keeps
// no move or after `rounds`. The sum of squares never rises.
BtRepairResult repairPlacement(const BtRepairInput &input, std::vector<BtPlacePosition> &positions,
                               int rounds);

#endif  // TRILAX_NETWORK_PLACEMENT_H
