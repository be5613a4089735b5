// The order of a fitting run: read, check, list, fit, summarise, list again, write.
#include "fitting/run.h"

#include <fstream>
#include <istream>
#include <locale>
#include <ostream>

#include "fitting/pointset.h"
#include "fitting/reader.h"
#include "fitting/report.h"

namespace {

RunEnd endAtOnce(const RunHooks &hooks, int status) {
    if (hooks.endAtOnce != nullptr) hooks.endAtOnce(hooks.context, status);
    return RunEnd{status, true};
}

}  // namespace

RunEnd runFit(const char *inputPath, const char *resultPath, std::ostream &console,
              const RunHooks &hooks) {
    std::ifstream input(inputPath);
    if (!input.is_open()) {
        console << "Couldn't open " << inputPath << "\n";
        return endAtOnce(hooks, 1);
    }
    // The file stays open until the run below has released the point set.
    return runFit(input, inputPath, resultPath, console, hooks);
}

RunEnd runFit(std::istream &input, const char *inputPath, const char *resultPath,
              std::ostream &console, const RunHooks &hooks) {
    input.imbue(std::locale::classic());

    PointSet points;
    switch (readParameterFile(input, points, console)) {
    case ReadOutcome::complete: break;
    case ReadOutcome::stopped: return RunEnd{1, false};
    case ReadOutcome::fatal: return endAtOnce(hooks, 1);
    }
    // A read error (a directory given as the file, a failing device) looks like the end of
    // the input to the reader; it must not pass for a complete file.
    if (input.bad()) {
        console << "Couldn't read " << inputPath << "\n";
        return RunEnd{1, false};
    }
    if (!checkComplete(points.known, points.estimated, console)) return RunEnd{1, false};

    console << "Before fitting:\n";
    printDistances(console, points.dists, points.coords);
    console << "\nFitting:\n";
    if (hooks.beforeFit != nullptr) hooks.beforeFit(hooks.context);

    BtDArray<BtPoint> fitted;
    const FitSummary summary =
        relaxPoints(points.dists, points.coords, points.known, fitted, hooks.observer);
    if (hooks.afterFit != nullptr) hooks.afterFit(hooks.context);

    printFitSummary(console, summary);
    console << "\nAfter fitting:\n";
    printDistances(console, points.dists, fitted);
    console << "\n";

    switch (writeResult(resultPath, points.pointCount, fitted, console)) {
    case WriteOutcome::written: return RunEnd{0, false};
    case WriteOutcome::cannotOpen: return endAtOnce(hooks, 1);
    case WriteOutcome::cannotWrite: return RunEnd{1, false};
    }
    return RunEnd{1, false};
}
