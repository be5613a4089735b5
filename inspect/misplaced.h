// Misplaced points and folded regions: points whose distances are off together because the
// fit left the points themselves in the wrong place, told apart from distances that are each
// wrong on their own.
#ifndef TRILAX_INSPECT_MISPLACED_H
#define TRILAX_INSPECT_MISPLACED_H

#include <array>
#include <iosfwd>
#include <vector>

#include "fitting/pointset.h"
#include "inspect/findings.h"

// ---- Input -------------------------------------------------------------------------------

// A fit and the test that judged its distances. `statistic` holds one value per distance: the
// standardised residual w when the precision figures exist, otherwise the residual itself; NaN
// where a distance has no value. A distance is flagged when the absolute value of its
// statistic exceeds `threshold` (the w-test's critical value, or the residual table's outlier
// threshold), which must be positive. The statistic is taken to grow in proportion to the
// residual, as both do. `weights` holds 1/sigma^2 per distance for the least-squares solve, or
// is empty for a weight of 1 everywhere.
struct BtMisplacedInput {
    const BtDArray<Dist> &dists;
    const BtDArray<BtPoint> &positions;    // the fit's result
    const BtDArray<FlagSet> &known;        // fixed axes, as many elements as `positions`
    const std::vector<double> &statistic;  // as many elements as `dists`
    double threshold;
    const std::vector<double> &weights;  // as many elements as `dists`, or none
};

// ---- Result ------------------------------------------------------------------------------

// A point named as probably misplaced. Its distances are those to other points with a
// statistic, a finite length and a positive weight, whose other end has finite coordinates.
// Residuals are measured in double precision.
struct BtMisplacedPoint {
    int point;                   // zero-based
    double current[3];           // where the fit left it
    double suggested[3];         // where its own distances place it; fixed axes keep their value
    int distances;               // its distances
    int flagged;                 // of them beyond the threshold, less those a point named earlier
                                 // explained
    int remaining;               // of them beyond the threshold at the suggested position
    double squaresBefore;        // weighted sum of squared residuals of its distances, current
    double squaresAfter;         // the same at the suggested position
    double rmsBefore;            // root mean square residual of its distances, the file's unit
    double rmsAfter;             // the same at the suggested position
    std::vector<int> explained;  // the flagged distances, ascending: leave them out of any
                                 // blunder list, as they are off because the point is
};

// How the placement of a folded region was found.
enum class BtFoldStart {
    none,               // no placement: the region is too large to solve, or no start helped
    asItStands,         // solved from where the fit left its points
    throughNeighbours,  // `mirrored` reflected through the least-squares plane of the points
                        // its distances reach outside it, then the region solved
    throughOwnPlane,    // `mirrored` reflected through its own least-squares plane, then the
                        // region solved
};

// A region named as probably folded: points joined by flagged distances, around the largest
// of them, whose distances are mostly off together. Its distances are those that touch its
// points, judged as a misplaced point's are; residuals are measured in double precision.
struct BtFoldedRegion {
    std::vector<int> points;     // zero-based, ascending
    int distances;               // its distances
    int flagged;                 // of them beyond the threshold, less those a named point explained
    int heldNeighbours;          // different points outside it that its distances reach
    double rmsBefore;            // root mean square residual of its distances, the file's unit
    double squaresBefore;        // their weighted sum of squared residuals
    std::vector<int> explained;  // the flagged distances, ascending: leave them out of any
                                 // blunder list, as they are off because the region is

    // The placement, when a solve found one (`start` is not none); otherwise the figures
    // below repeat those before (`remaining` is `flagged`), `suggested` is empty and `mirrored`
    // too.
    bool solved;  // false when the region was too large to solve
    BtFoldStart start;
    std::vector<int> mirrored;  // the points the start reflected, ascending: the region, the
                                // part of it around its largest flagged distance, or one end
                                // of that distance
    int mirrorNeighbours;       // with throughNeighbours, the points whose plane it was
    std::vector<std::array<double, 3>> suggested;  // per point of `points`; fixed axes keep
                                                   // their value
    double rmsAfter;      // root mean square residual of its distances there
    double squaresAfter;  // their weighted sum of squares there
    int remaining;        // of them beyond the threshold there
};

// ---- Detection ---------------------------------------------------------------------------

// Names the points whose flagged distances gather at them and whose own distances agree far
// better once the point alone moves. Every point index in `dists` must be below the count of
// `positions`.
//
// A point is a candidate when it has a free axis and finite coordinates, more than half of
// its distances are flagged, the flagged ones reach at least three different points, and its
// distances reach more different points than it has free coordinates (with no more, some
// position always fits them exactly and moving it proves nothing). Candidates are judged one
// at a time, the most flagged distances first. The point's own position is solved by weighted
// least squares on its distances, every other point held where the fit left it, from several
// starts: where it is, its mirror image through the least-squares plane of its neighbours,
// their centroid, and a step of the neighbourhood's size both ways along each of their
// principal directions. The point is named when the best solution cuts the weighted sum of
// squares of its distances to a quarter or less (with equal weights, their RMS residual at
// least halves). Holding the others where the fit left them keeps a point that a misplaced
// neighbour dragged along from being named too: it already sits where its own distances put
// it. A fit that folded a whole region (a point on the wrong side pulled its neighbours with
// it) has no such point, and none is named here: findFoldedRegions names the region.
//
// A named point's flagged distances are explained by it, whatever their residual at the
// suggested position (the rest of the fit may still carry part of its error; a blunder among
// them shows once the point is fitted again), and no longer count as evidence against its
// neighbours, so a neighbour is named only on evidence of its own. The suggested positions are
// the named points' own solves, each redone with the other named points at their suggested
// positions until none moves; the figures after are taken there. At the suggested position
// each distance's statistic is taken to scale with its residual: a flagged distance by its own
// ratio, any other by the median ratio of the flagged ones.
//
// Returns the named points in the order they were named; empty when none is, or when
// `statistic`, `weights` or `known` do not have the sizes above. Without candidates the work
// is one pass over the distances; with some, two more passes and a small solve per candidate.
std::vector<BtMisplacedPoint> findMisplacedPoints(const BtMisplacedInput &input);

// Names the regions the fit probably folded: where flagged distances gather beyond what the
// named points (the result of findMisplacedPoints on the same input) explain. A named point's
// explained distances are no evidence, the point is never part of a region and its distances
// hold it at its suggested position, where the figures before are taken too. Every point
// index in `dists` must be below the count of `positions`.
//
// A region grows from the largest flagged distance whose ends are not yet taken, over points
// with a free axis and finite coordinates: first through the flagged distances of at least
// half its statistic, then a quarter, and so on down to a hundredth of it (or the threshold),
// for as long as more than half of the distances at its points are flagged and it meets no
// earlier region; it keeps the last such level (the fit spreads a fold's strain far around it,
// weaker the farther it goes). One that meets an earlier region at its first level is part of
// that one's strain and is not named. A region is a candidate when it has at least four
// points and more than half of its distances are flagged; a single misplaced point is named
// as a point.
//
// A candidate of at most 2,000 points is then solved: its points' free coordinates by weighted
// least squares on its distances, every other point held, from several starts: where the fit
// left them; each end of its largest flagged distance reflected alone through the
// least-squares plane of its neighbours; and for each narrower level the region grew through
// and for the region itself, that part reflected through the least-squares plane of the
// points its distances reach outside it and through its own least-squares plane; the rest of
// the region where it stands. The lowest is the placement when it cuts the weighted sum of
// squares of the region's distances to a quarter or less. After the move each distance's
// statistic is taken to scale with its residual, as for a point.
//
// A candidate without a placement is a single blunder the fit spread over its neighbours, and
// is not named, when leaving one of its ten largest flagged distances out would leave the
// rest of its distances half of their weighted sum of squares or less: by first order, with
// the redundancy of the distance among the points within six distances of the region, and
// then by solving those points without it from where the fit left them. A candidate too large
// to solve is named as it is.
//
// Returns the named regions, the one around the largest flagged distance first; empty when
// none is, or when the sizes do not agree as for findMisplacedPoints. Without flagged
// distances the work is one pass over the distances; with some, a few more, and a sparse
// factorization per iteration of each start's solve.
std::vector<BtFoldedRegion> findFoldedRegions(const BtMisplacedInput &input,
                                              const std::vector<BtMisplacedPoint> &named);

// ---- Report ------------------------------------------------------------------------------

// The finding that names one point (one-based in the text) with kind "misplaced": how many of
// its distances are off together, where its own distances place it and how far that is from
// where the fit left it, how their RMS residual drops there and how many stay flagged (when
// any do), and to fit again from there. Numbers are written with %g.
BtFinding misplacedFinding(const BtMisplacedPoint &point);

// Writes the section: "Misplaced points: N" and one finding per point as printFinding writes
// it, or the single line "Misplaced points: none".
void printMisplacedPoints(std::ostream &out, const std::vector<BtMisplacedPoint> &points);

// The finding that names one region with kind "folded region": its points (one-based, runs of
// consecutive numbers as ranges, the first eight runs and a count of the points after them),
// how many of its distances are off together, and the placement: how it was found and how
// the RMS residual of its distances drops there (and how many stay flagged, when any do), or
// why there is none. Numbers are written with %g.
BtFinding foldedRegionFinding(const BtFoldedRegion &region);

// Writes the section: "Folded regions: N" and one finding per region as printFinding writes
// it, or the single line "Folded regions: none".
void printFoldedRegions(std::ostream &out, const std::vector<BtFoldedRegion> &regions);

#endif  // TRILAX_INSPECT_MISPLACED_H
