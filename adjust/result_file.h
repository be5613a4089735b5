// The result file trilax-adjust writes: the count and every point's x, y and z, each as the
// shortest decimal that reads back the same value.
#ifndef TRILAX_ADJUST_RESULT_FILE_H
#define TRILAX_ADJUST_RESULT_FILE_H

#include <array>
#include <iosfwd>
#include <vector>

#include "fitting/pointset.h"

// ---- Writing -----------------------------------------------------------------------------

// Writes the count of `positions`, then for point i (numbered from 1) the lines "x i v",
// "y i v" and "z i v". A coordinate the parameter file fixes (`known`), and one equal to the
// single-precision value of `start` there (a point held where it started), is written as the
// shortest decimal that reads back that single-precision value, as the file gave it; every
// other coordinate as the shortest decimal that reads back the same double (std::to_chars).
// Every coordinate must be finite. `known` and `start` have one element per position.
void writeAdjustedResult(std::ostream &out, const std::vector<std::array<double, 3>> &positions,
                         const BtDArray<FlagSet> &known, const BtDArray<BtPoint> &start);

#endif  // TRILAX_ADJUST_RESULT_FILE_H
