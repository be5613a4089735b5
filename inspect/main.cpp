// trilax-inspect: checks a parameter file, compares a fit's result with it, exports and draws
// the network. The run order and every exit status live here.
#include <iostream>
#include <string>
#include <vector>

#include "fitting/pointset.h"
#include "inspect/checks.h"
#include "inspect/export.h"
#include "inspect/load.h"
#include "inspect/options.h"
#include "inspect/residuals.h"
#include "inspect/svg.h"

namespace {

constexpr int statusRan = 0;
constexpr int statusBadInput = 1;
constexpr int statusProblem = 2;

int inspect(const InspectOptions &options) {
    PointSet points;
    if (!loadParameterFile(options.parameterPath, points, std::cerr)) return statusBadInput;
    PointSet result;
    if (options.resultPath != nullptr && !loadParameterFile(options.resultPath, result, std::cerr))
        return statusBadInput;

    std::cout << "Parameter file: " << options.parameterPath << "\n\n";
    const BtNetworkCheck check = checkNetwork(points);
    printNetworkCheck(std::cout, check);
    bool problem = !check.findings.empty();

    const BtDArray<BtPoint> *positions = &points.coords;
    std::string source = std::string("starting positions from ") + options.parameterPath;
    if (options.resultPath != nullptr) {
        std::cout << "\nResult file: " << options.resultPath << "\n";
        const std::vector<BtFinding> disagreements = compareResult(points, result);
        if (disagreements.empty()) std::cout << "  agrees with the parameter file\n";
        for (const BtFinding &finding : disagreements)
            printFinding(std::cout, finding);
        problem = problem || !disagreements.empty();
        if (result.pointCount != points.pointCount) {
            // Nothing can be measured or drawn at positions that belong to other points.
            if (options.exportFormat == ExportFormat::none && options.svgPath == nullptr)
                return options.strict ? statusProblem : statusRan;
            std::cerr << "trilax-inspect: " << options.resultPath << " does not hold the points of "
                      << options.parameterPath << "; nothing exported or drawn\n";
            return statusBadInput;
        }
        positions = &result.coords;
        source = std::string("fitted positions from ") + options.resultPath;

        const BtResidualTable table =
            computeResiduals(points.dists, result.coords, options.outlierK);
        std::cout << "\n";
        printResiduals(std::cout, table, points.dists, options.all ? -1 : options.top,
                       options.outlierK);
        problem = problem || table.outliers > 0;
    }

    if (options.exportFormat != ExportFormat::none) {
        const BtExportNetwork network{points.dists, *positions, points.known};
        if (!exportNetwork(options.outputPath, options.exportFormat, network, std::cerr))
            return statusBadInput;
        std::cout << "\nExported " << exportFormatName(options.exportFormat) << ": "
                  << options.outputPath << "\n";
    }
    if (options.svgPath != nullptr) {
        const BtDrawing drawing{points.dists, *positions, points.known, options.parameterPath,
                                source};
        if (!writeSvg(options.svgPath, drawing, std::cerr)) return statusBadInput;
        std::cout << "\nPicture: " << options.svgPath << "\n";
    }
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
