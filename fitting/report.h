// The fit reports on the console and the result file.
#ifndef TRILAX_FITTING_REPORT_H
#define TRILAX_FITTING_REPORT_H

#include <cstdint>
#include <iosfwd>

#include "fitting/pointset.h"
#include "fitting/relax.h"

// ---- Listings ----------------------------------------------------------------------------

// One line per distance, in order: "%2d<->%2d: %20.4f - %20.4f = %20.4f\n" with the one-based
// pair, the current length at `positions`, the required length and their difference. With at
// least one distance it leaves `out` in fixed notation with 4 decimals (later floating-point
// output on `out` uses that format); with none it writes nothing and changes nothing.
void printDistances(std::ostream &out, const BtDArray<Dist> &dists,
                    const BtDArray<BtPoint> &positions);

// "Total error: <mean>\n  max=<max> <p1><-><p2>\n" in the stream's current floating-point
// format, the pair one-based.
void printFitSummary(std::ostream &out, const FitSummary &summary);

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
