// One fitting run from a parameter file to a result file; it ends no process.
#ifndef TRILAX_FITTING_RUN_H
#define TRILAX_FITTING_RUN_H

#include <fstream>
#include <iosfwd>

#include "fitting/pointset.h"
#include "fitting/relax.h"

// ---- Run ---------------------------------------------------------------------------------

// How a run ended. Every message has been written when it comes back; what the process does
// next (its status, and whether it ends at once) is the caller's decision.
enum class RunOutcome {
    done,               // both listings, the summary and the result file written
    usage,              // never from a run: the caller's, for a command line that asks for none
    cannotOpenInput,    // "Couldn't open <input path>"
    resultIsInput,      // "Couldn't write <result path>: it is the parameter file", before reading
    readError,          // the reader's message, or "Couldn't read <input path>" for a read error
    unknownItem,        // "Unknown parameter 'X'" or "Invalid character: N" from the reader
    incomplete,         // "Point N has no X coordinate and no estimate."
    cannotOpenResult,   // "Couldn't open <result path>", after the reports
    cannotWriteResult,  // "Couldn't write <result path>", after the reports
};

// What a run holds until the process lets it go: the open input file, the point set and the
// fitted positions, members in the order the run creates them. The caller owns it, so that a
// process which ends at once leaves it unreleased, and one that returns releases it in
// reverse order of creation.
struct RunHoldings {
    std::ifstream input;  // the path form only
    PointSet points;
    BtDArray<BtPoint> fitted;
};

// What the caller of a run may hook in; every member may be null.
struct RunHooks {
    // Called right before the relaxation starts (the tool flushes its console there).
    void (*beforeFit)(void *context) = nullptr;
    // Called right after the relaxation ends, before the summary is written (the tool erases
    // its status line there).
    void (*afterFit)(void *context) = nullptr;
    void *context = nullptr;
    // Handed to the relaxation.
    const PassObserver *observer = nullptr;
};

// Opens the parameter file at `inputPath` into held.input, reads it into held.points, checks
// it, writes the listings and the summary to `console`, fits the points into held.fitted and
// writes the result file at `resultPath`. `held` must be freshly constructed. The result file
// is opened only after both listings; no other outcome writes or touches it. A result path that
// names the parameter file itself (however spelled, see namesSameFile) is refused right after
// the open, before anything is read: resultIsInput, and the parameter file stays as it was.
RunOutcome runFit(const char *inputPath, const char *resultPath, std::ostream &console,
                  RunHoldings &held, const RunHooks &hooks = RunHooks());

// The same run on a parameter file that is already open as `input`, from the point on where
// the path form has opened it: the same messages, the same outcomes. `inputPath` names the
// input in messages; held.input stays closed. Sets the classic locale on `input`.
RunOutcome runFit(std::istream &input, const char *inputPath, const char *resultPath,
                  std::ostream &console, RunHoldings &held, const RunHooks &hooks = RunHooks());

#endif  // TRILAX_FITTING_RUN_H
