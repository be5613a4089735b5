// The point set of one run: the records every part of the tool shares.
#ifndef TRILAX_FITTING_POINTSET_H
#define TRILAX_FITTING_POINTSET_H

#include <cstdint>

#include "support/arrays.h"

// ---- Records -----------------------------------------------------------------------------

// A position in space, single precision.
struct BtPoint {
    float x, y, z;
};

// Per-axis flags of a point: non-zero marks a coordinate the parameter file fixed.
struct FlagSet {
    std::int32_t x, y, z;
};

// A required distance between two points, zero-based indices.
struct Dist {
    std::int32_t point1, point2;
    float length;
};

// ---- The point set -----------------------------------------------------------------------

// What the reader builds from a parameter file. `coords`, `known` and `estimated` hold one
// element per point (none when `pointCount` is 0 or negative); `dists` holds the distances in
// file order. The members are declared in creation order, so they are released in reverse.
struct PointSet {
    std::int32_t pointCount = 0;  // as read, also when 0 or negative
    BtDArray<BtPoint> coords;
    BtDArray<FlagSet> known;
    BtDArray<bool> estimated;
    BtDArray<Dist> dists;
};

#endif  // TRILAX_FITTING_POINTSET_H
