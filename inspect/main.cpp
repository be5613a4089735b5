// trilax-inspect: checks a parameter file, compares a fit's result with it, exports and draws
// the network. The run order and every exit status live here.
#include <cstring>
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

// The files a run reads. `result` is empty without a result file.
struct Inputs {
    PointSet points;
    PointSet result;
    bool hasResult = false;
};

bool loadInputs(const InspectOptions &options, Inputs &inputs) {
    if (!loadParameterFile(options.parameterPath, inputs.points, std::cerr)) return false;
    inputs.hasResult = options.resultPath != nullptr;
    return !inputs.hasResult || loadParameterFile(options.resultPath, inputs.result, std::cerr);
}

// Where exports and the picture take their positions from: a result file that holds the
// parameter file's points, or else the parameter file itself.
const BtDArray<BtPoint> &drawnPositions(const Inputs &inputs) {
    const bool resultFits =
        inputs.hasResult && inputs.result.pointCount == inputs.points.pointCount;
    return resultFits ? inputs.result.coords : inputs.points.coords;
}

// "-o -" sends the export to standard output; the report then goes to standard error, so the
// two never mix in one stream.
bool exportsToOutput(const InspectOptions &options) {
    return options.exportFormat != ExportFormat::none && std::strcmp(options.outputPath, "-") == 0;
}

// The checks, and with a result file its comparison and residuals. True when any of them found
// a problem; `measured` is false when the result does not hold the parameter file's points.
bool report(std::ostream &out, const InspectOptions &options, const Inputs &inputs,
            bool &measured) {
    out << "Parameter file: " << options.parameterPath << "\n\n";
    const BtNetworkCheck check = checkNetwork(inputs.points);
    printNetworkCheck(out, check);
    bool problem = !check.findings.empty();
    measured = true;
    if (!inputs.hasResult) return problem;

    out << "\nResult file: " << options.resultPath << "\n";
    const std::vector<BtFinding> disagreements = compareResult(inputs.points, inputs.result);
    if (disagreements.empty()) out << "  agrees with the parameter file\n";
    for (const BtFinding &finding : disagreements)
        printFinding(out, finding);
    problem = problem || !disagreements.empty();
    if (inputs.result.pointCount != inputs.points.pointCount) {
        measured = false;  // nothing can be measured at positions that belong to other points
        return problem;
    }
    const BtResidualTable table =
        computeResiduals(inputs.points.dists, inputs.result.coords, options.outlierK);
    out << "\n";
    printResiduals(out, table, inputs.points.dists, options.all ? -1 : options.top,
                   options.outlierK);
    return problem || table.outliers > 0;
}

bool writeExport(std::ostream &out, const InspectOptions &options, const Inputs &inputs) {
    const BtExportNetwork network{inputs.points.dists, drawnPositions(inputs), inputs.points.known};
    const char *format = exportFormatName(options.exportFormat);
    if (!exportsToOutput(options)) {
        if (!exportNetwork(options.outputPath, options.exportFormat, network, std::cerr))
            return false;
        out << "\nExported " << format << ": " << options.outputPath << "\n";
        return true;
    }
    if (!writeNetwork(std::cout, options.exportFormat, network, std::cerr)) return false;
    if (!std::cout.flush()) {
        std::cerr << "Couldn't write standard output\n";
        return false;
    }
    out << "\nExported " << format << ": standard output\n";
    return true;
}

bool writePicture(std::ostream &out, const InspectOptions &options, const Inputs &inputs) {
    const std::string source =
        std::string(inputs.hasResult ? "fitted positions from " : "starting positions from ") +
        (inputs.hasResult ? options.resultPath : options.parameterPath);
    const BtDrawing drawing{inputs.points.dists, drawnPositions(inputs), inputs.points.known,
                            options.parameterPath, source};
    if (!writeSvg(options.svgPath, drawing, std::cerr)) return false;
    out << "\nPicture: " << options.svgPath << "\n";
    return true;
}

int inspect(const InspectOptions &options) {
    Inputs inputs;
    if (!loadInputs(options, inputs)) return statusBadInput;
    const bool exporting = options.exportFormat != ExportFormat::none;
    // A format that cannot hold the network is known now: say so before any report.
    if (exporting && !formatHolds(options.exportFormat,
                                  BtExportNetwork{inputs.points.dists, drawnPositions(inputs),
                                                  inputs.points.known},
                                  std::cerr))
        return statusBadInput;

    std::ostream &out = exportsToOutput(options) ? std::cerr : std::cout;
    bool measured = true;
    const bool problem = report(out, options, inputs, measured);
    if (!measured && (exporting || options.svgPath != nullptr)) {
        std::cerr << "trilax-inspect: " << options.resultPath << " does not hold the points of "
                  << options.parameterPath << "; nothing exported or drawn\n";
        return statusBadInput;
    }
    if (exporting && !writeExport(out, options, inputs)) return statusBadInput;
    if (options.svgPath != nullptr && !writePicture(out, options, inputs)) return statusBadInput;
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
