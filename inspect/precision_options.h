// The values of the precision options (--sigma, --confidence, --max-memory, --precision) as
// trilax-inspect reads them; the options themselves are the least-squares layer's.
#ifndef TRILAX_INSPECT_PRECISION_OPTIONS_H
#define TRILAX_INSPECT_PRECISION_OPTIONS_H

#include <cstdint>

#include "network/precision.h"

// ---- Option values -----------------------------------------------------------------------

// Each parser reads one option's value. On success it stores the value and returns null; on
// failure it leaves the target alone and returns the problem, a text to be followed by the
// value in quotes ("--sigma needs ... , not '0'"). The texts name the option as --sigma,
// --confidence, --max-memory and --precision.

// "A" or "A,B": decimal numbers, neither negative, not both 0 (no blanks, no infinities).
const char *parseSigmaValue(const char *text, BtSigmaModel &sigma);

// A decimal number above 0 and below 1.
const char *parseConfidenceValue(const char *text, double &confidence);

// Whole bytes with an optional suffix K, M or G (or k, m, g: powers of 1024), above 0 and
// below 2^64.
const char *parseMemoryValue(const char *text, std::uint64_t &bytes);

// "full" (enabled) or "none" (skipped).
const char *parsePrecisionValue(const char *text, bool &enabled);

#endif  // TRILAX_INSPECT_PRECISION_OPTIONS_H
