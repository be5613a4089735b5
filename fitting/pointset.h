// The point set of one run: the records every part of the tool shares.
#ifndef TRILAX_FITTING_POINTSET_H
#define TRILAX_FITTING_POINTSET_H

#include <cmath>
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

// ---- What the records tell ---------------------------------------------------------------

// The distance between two points as the fit measures it: single precision, the x and y terms
// added first, each step rounded on its own (the build allows no fused multiply-add). A zero
// length is 0; nothing is drawn at random. trilax-inspect's page measures its lengths with a
// copy in script (fittedLength in inspect/page/data.js): change the two together.
inline float fittedLength(const BtPoint &p, const BtPoint &q) {
    const float dx = p.x - q.x;
    const float dy = p.y - q.y;
    const float dz = p.z - q.z;
    return sqrtf((dx * dx + dy * dy) + dz * dz);
}

// How many of the point's three coordinates are fixed: 0 to 3.
inline int fixedAxisCount(const FlagSet &fixed) {
    return (fixed.x != 0) + (fixed.y != 0) + (fixed.z != 0);
}

// Whether the point's coordinate on `axis` (0 x, 1 y, 2 z) is fixed.
inline bool axisFixed(const FlagSet &fixed, int axis) {
    return (axis == 0 ? fixed.x : axis == 1 ? fixed.y : fixed.z) != 0;
}

// The point's coordinate on `axis` (0 x, 1 y, 2 z), exactly, in double: differences of
// coordinates taken from it are computed in double.
inline double coordinateOf(const BtPoint &at, int axis) {
    return axis == 0 ? at.x : axis == 1 ? at.y : at.z;
}

// ---- The point set -----------------------------------------------------------------------

// What the reader builds from a parameter file. `coords`, `known` and `estimated` hold one
// element per point (none when `pointCount` is 0 or negative); `dists` holds the distances in
// file order. The members are declared in creation order, so they are released in reverse.
struct PointSet {
    std::int32_t pointCount = 0;  // as read, also when 0 or negative
    BtDArray<BtPoint> coords;
    BtDArray<FlagSet> known;  // per point, which coordinates are fixed
    BtDArray<bool> estimated;
    BtDArray<Dist> dists;
};

#endif  // TRILAX_FITTING_POINTSET_H
