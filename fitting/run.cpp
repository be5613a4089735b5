// The order of a fitting run: read, check, list, fit, summarise, list again, write.
#include "fitting/run.h"

#include <istream>
#include <locale>
#include <ostream>

#include "fitting/reader.h"
#include "fitting/report.h"
#include "fitting/same_file.h"

namespace {

// Everything between reading and writing: the listing at the starting positions, the fit,
// the summary and the listing at the fitted positions.
void listAndFit(const PointSet &points, BtDArray<BtPoint> &fitted, std::ostream &console,
                const RunHooks &hooks) {
    console << "Before fitting:\n";
    printDistances(console, points.dists, points.coords);
    console << "\nFitting:\n";
    if (hooks.beforeFit != nullptr) hooks.beforeFit(hooks.context);
    const FitSummary summary =
        relaxPoints(points.dists, points.coords, points.known, fitted, hooks.observer);
    if (hooks.afterFit != nullptr) hooks.afterFit(hooks.context);

    printFitSummary(console, summary, points.dists.count);
    console << "\nAfter fitting:\n";
    printDistances(console, points.dists, fitted);
    console << "\n";
}

RunOutcome writeOutput(const char *resultPath, const PointSet &points,
                       const BtDArray<BtPoint> &fitted, std::ostream &console) {
    switch (writeResult(resultPath, points.pointCount, fitted, console)) {
    case WriteOutcome::written: return RunOutcome::done;
    case WriteOutcome::cannotOpen: return RunOutcome::cannotOpenResult;
    case WriteOutcome::cannotWrite: return RunOutcome::cannotWriteResult;
    }
    return RunOutcome::cannotWriteResult;
}

}  // namespace

RunOutcome runFit(const char *inputPath, const char *resultPath, std::ostream &console,
                  RunHoldings &held, const RunHooks &hooks) {
    held.input.open(inputPath);
    if (!held.input.is_open()) {
        console << "Couldn't open " << inputPath << "\n";
        return RunOutcome::cannotOpenInput;
    }
    // Both paths are looked up rather than the open input's descriptor, which std::ifstream
    // does not show. Right after the open the input path still names the file just opened
    // (unless it is renamed in between), and a result path that does not exist yet never
    // matches, so a new result file is written as before.
    if (namesSameFile(inputPath, resultPath)) {
        console << "Couldn't write " << resultPath << ": it is the parameter file\n";
        return RunOutcome::resultIsInput;
    }
    return runFit(held.input, inputPath, resultPath, console, held, hooks);
}

RunOutcome runFit(std::istream &input, const char *inputPath, const char *resultPath,
                  std::ostream &console, RunHoldings &held, const RunHooks &hooks) {
    input.imbue(std::locale::classic());
    switch (readParameterFile(input, held.points, console)) {
    case ReadOutcome::complete: break;
    case ReadOutcome::stopped: return RunOutcome::readError;
    case ReadOutcome::unknownItem: return RunOutcome::unknownItem;
    case ReadOutcome::failed:
        console << "Couldn't read " << inputPath << "\n";
        return RunOutcome::readError;
    }
    if (!checkComplete(held.points.known, held.points.estimated, console))
        return RunOutcome::incomplete;
    listAndFit(held.points, held.fitted, console, hooks);
    return writeOutput(resultPath, held.points, held.fitted, console);
}
