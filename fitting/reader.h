// The parameter-file reader and the completeness check.
#ifndef TRILAX_FITTING_READER_H
#define TRILAX_FITTING_READER_H

#include <iosfwd>

#include "fitting/pointset.h"

// ---- Reading -----------------------------------------------------------------------------

// How reading a parameter file ended.
enum class ReadOutcome {
    complete,     // the end of the input or a "q" item was reached
    stopped,      // an error stopped reading; its message has been written
    unknownItem,  // an unknown item letter or an invalid character; its message has been
                  // written
    failed,       // the input itself failed (a directory, a device error) where the reader looked
                  // for the count or the next item; nothing written: the caller names the file
};

// Reads the parameter file on `in` into `points`, which must be freshly constructed (empty).
// Sets `pointCount`, creates `coords`, `known` and `estimated` with one zeroed element per point
// and appends one element to `dists` per accepted "d" item. Numbers are read by formatted
// stream extraction, so `in` should use the classic locale. Error messages go to `messages`;
// whatever was stored before an error stays in `points`. A file whose count cannot be read
// (no integer first, or one beyond 32 bits) stops at once with "Couldn't read point count",
// leaving `points` empty; a count of 0 or below reads as no points. Never ends the process
// itself.
ReadOutcome readParameterFile(std::istream &in, PointSet &points, std::ostream &messages);

// ---- Completeness ------------------------------------------------------------------------

// True when every point has an estimate or all three coordinates fixed (also when there are no
// points). Otherwise writes one message to `messages` for the first failing point and its
// first missing axis, and returns false.
bool checkComplete(const BtDArray<FlagSet> &known, const BtDArray<bool> &estimated,
                   std::ostream &messages);

#endif  // TRILAX_FITTING_READER_H
