// The fit reports on the console and the result file.
#ifndef TRILAX_FITTING_REPORT_H
#define TRILAX_FITTING_REPORT_H

#include <cstdint>
#include <iosfwd>

#include "fitting/pointset.h"
#include "fitting/relax.h"

// ---- Listings ----------------------------------------------------------------------------

// One line per distance, in order: "%2d<->%2d: %20.4f - %20.4f = %20.4f\n" with the one-based
// pair, the current length at `positions`, the required length and their difference. Leaves
// the stream's formatting state as it was.
void printDistances(std::ostream &out, const BtDArray<Dist> &dists,
                    const BtDArray<BtPoint> &positions);

// "Total error: <mean>\n  max=<max> <p1><-><p2>\n", the pair one-based, for a fit over
// `distanceCount` distances. With at least one distance both values have 4 decimals, as in
// the listings (%.4f); with none they take %g's form, so that the mean of no distances and
// the largest of none read "Total error: -nan" and "max=-1". Leaves the stream's formatting
// state as it was.
void printFitSummary(std::ostream &out, const FitSummary &summary, int distanceCount);

// ---- Result file -------------------------------------------------------------------------

enum class WriteOutcome {
    written,
    cannotOpen,   // "Couldn't open <path>\n" written to the message stream; no file made
    cannotWrite,  // "Couldn't write <path>\n" written; the file may be cut short
};

// Writes the result file at `path` (created, or cut to empty): the count line, then "x i v",
// "y i v" and "z i v" lines for every element of `fitted`, values in %g form (6 significant
// digits). Checks the stream after closing it, so a full disk is reported.
WriteOutcome writeResult(const char *path, std::int32_t pointCount, const BtDArray<BtPoint> &fitted,
                         std::ostream &messages);

#endif  // TRILAX_FITTING_REPORT_H
