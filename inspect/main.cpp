// trilax-inspect: checks a parameter file, compares a fit's result with it, exports and draws
// the network. The run order and every exit status live here.
#include <iostream>

#include "fitting/pointset.h"
#include "inspect/checks.h"
#include "inspect/load.h"
#include "inspect/options.h"

namespace {

constexpr int statusRan = 0;
constexpr int statusBadInput = 1;
constexpr int statusProblem = 2;

int inspect(const InspectOptions &options) {
    PointSet points;
    if (!loadParameterFile(options.parameterPath, points, std::cerr)) return statusBadInput;

    std::cout << "Parameter file: " << options.parameterPath << "\n\n";
    const BtNetworkCheck check = checkNetwork(points);
    printNetworkCheck(std::cout, check);
    const bool problem = !check.findings.empty();
    return options.strict && problem ? statusProblem : statusRan;
}

}  // namespace

int main(int argc, char **argv) {
    std::ios::sync_with_stdio(false);
    InspectOptions options;
    int status = statusBadInput;
    switch (parseOptions(argc, argv, options, std::cerr)) {
    case OptionsOutcome::help:
        std::cout << helpText;
        status = statusRan;
        break;
    case OptionsOutcome::version:
        std::cout << versionText;
        status = statusRan;
        break;
    case OptionsOutcome::bad: status = statusBadInput; break;
    case OptionsOutcome::run: status = inspect(options); break;
    }
    std::cout.flush();
    return status;
}
