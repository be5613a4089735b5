// trilax: fits point positions to required distances. The command line, the order of the run
// and every exit status live here, and nowhere else.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <locale>

#include "fitting/console.h"
#include "fitting/pointset.h"
#include "fitting/reader.h"
#include "fitting/relax.h"
#include "fitting/report.h"

namespace {

const char usageText[] = "\nUsage: trilax <input params> <output params>\n\n";

const char versionText[] = "\n"
                           "trilax 0.1.2\n"
                           "Fits the positions of points in space to required distances.\n"
                           "Copyright (C) 2014-2026 the trilax developers.\n"
                           "Released under the MIT licence; see the LICENSE file.\n"
                           "This is free software: you may change and share it.\n"
                           "There is NO WARRANTY, to the extent permitted by law.\n"
                           "\n";

const char changeLog[] = "2024-10-14: Version 0.1.2\n"
                         "            Added -changes option.\n"
                         "            Fixed a crash when specifying an invalid point\n"
                         "            for x, y, z, d, or e parameters.\n"
                         "2014-10-08: Version 0.1.1\n";

// Ends the process at once: nothing is released, only the console is flushed.
[[noreturn]] void endAtOnce(int status) {
    flushConsole();
    std::exit(status);
}

// Reads, checks, fits, reports and writes; returns the exit status of an orderly end.
int run(const char *inputPath, const char *resultPath) {
    std::ifstream input(inputPath);
    if (!input.is_open()) {
        std::cerr << "Couldn't open " << inputPath << "\n";
        endAtOnce(1);
    }
    input.imbue(std::locale::classic());

    PointSet points;
    switch (readParameterFile(input, points, std::cerr)) {
    case ReadOutcome::complete: break;
    case ReadOutcome::stopped: return 1;     // message written; locals release the set
    case ReadOutcome::fatal: endAtOnce(1);   // message written; end without releasing
    }
    if (!checkComplete(points.known, points.estimated, std::cerr)) return 1;

    std::cerr << "Before fitting:\n";
    printDistances(std::cerr, points.dists, points.coords);
    std::cerr << "\nFitting:\n";
    flushConsole();  // the first listing shows while the fit runs

    BtDArray<BtPoint> fitted;
    const FitSummary summary = relaxPoints(points.dists, points.coords, points.known, fitted);

    printFitSummary(std::cerr, summary);
    std::cerr << "\nAfter fitting:\n";
    printDistances(std::cerr, points.dists, fitted);
    std::cerr << "\n";

    switch (writeResult(resultPath, points.pointCount, fitted, std::cerr)) {
    case WriteOutcome::written: return 0;
    case WriteOutcome::cannotOpen: endAtOnce(1);
    case WriteOutcome::cannotWrite: return 1;
    }
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    installConsoleBuffer();
    int status = 1;
    if (argc == 3) {
        status = run(argv[1], argv[2]);
    } else if (argc == 2 && std::strcmp(argv[1], "-v") == 0) {
        std::cerr << versionText;
        status = 0;
    } else if (argc == 2 && std::strcmp(argv[1], "-changes") == 0) {
        std::cerr << changeLog;
        status = 0;
    } else {
        std::cerr << usageText;
        endAtOnce(1);
    }
    flushConsole();
    return status;
}
