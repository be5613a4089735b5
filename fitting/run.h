// One fitting run from a parameter file to a result file, without ending the process.
#ifndef TRILAX_FITTING_RUN_H
#define TRILAX_FITTING_RUN_H

#include <iosfwd>

#include "fitting/relax.h"

// ---- Run ---------------------------------------------------------------------------------

// How a run ended: the exit status, and whether the tool must end at once (without releasing
// anything) rather than return normally. Every message has been written when it comes back.
struct RunEnd {
    int status;
    bool atOnce;
};

// What the caller of a run may hook in; every member may be null.
struct RunHooks {
    // Called right before the relaxation starts (the tool flushes its console there).
    void (*beforeFit)(void *context) = nullptr;
    // Called right after the relaxation ends, before the summary is written (the tool erases
    // its status line there).
    void (*afterFit)(void *context) = nullptr;
    // Called where the run must end at once, while everything it holds is still alive; it
    // must not return (the tool flushes its console and exits). When null, the run returns
    // with `atOnce` set instead, releasing what it holds.
    void (*endAtOnce)(void *context, int status) = nullptr;
    void *context = nullptr;
    // Handed to the relaxation.
    const PassObserver *observer = nullptr;
};

// Reads the parameter file at `inputPath`, checks it, writes the listings and the summary to
// `console`, fits the points and writes the result file at `resultPath`.
RunEnd runFit(const char *inputPath, const char *resultPath, std::ostream &console,
              const RunHooks &hooks = RunHooks());

// The same run on a parameter file that is already open as `input`, from the point on where
// the path form has opened it: the same messages, the same outcome. `inputPath` names the
// input in messages. Sets the classic locale on `input`.
RunEnd runFit(std::istream &input, const char *inputPath, const char *resultPath,
              std::ostream &console, const RunHooks &hooks = RunHooks());

#endif  // TRILAX_FITTING_RUN_H
