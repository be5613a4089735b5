// The outputs' records, filled from the analysis.
#include "inspect/outputs/outputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "inspect/outputs/ellipsoids.h"

namespace {

// The precision figures when the outputs can show them: computed, with a known scale.
const BtPrecision *shownFigures(const BtAnalysis &analysis) {
    const BtPrecision &precision = analysis.precision;
    return analysis.precisionRun == BtPrecisionRun::ran &&
                   precision.status == BtPrecisionStatus::computed && precision.scaleKnown
               ? &precision
               : nullptr;
}

double magnificationOf(const BtAnalysis &analysis) {
    const BtPrecision *figures = shownFigures(analysis);
    return figures != nullptr ? ellipsoidMagnification(*figures, analysis.points.dists) : 1.0;
}

std::string sourceLine(const BtAnalysis &analysis, const InspectOptions &options) {
    return analysis.measured ? std::string("fitted positions from ") + options.resultPath
                             : std::string("starting positions from ") + options.parameterPath;
}

std::vector<std::string> precisionNotes(const BtPrecision &precision) {
    std::string model = "every weight 1, the scale from the residuals";
    if (precision.sigma.given)
        model = "a-priori sigma " + formatted("%g", precision.sigma.constant) + " + " +
                formatted("%g", precision.sigma.ppm) + " ppm";
    std::string test;
    switch (precision.globalTest) {
    case BtGlobalTest::notTested: test = "not made (no a-priori sigma)"; break;
    case BtGlobalTest::nothingToTest: test = "not made (f = 0)"; break;
    case BtGlobalTest::passed: test = "passed"; break;
    case BtGlobalTest::tooLarge: test = "failed, too large"; break;
    case BtGlobalTest::tooSmall: test = "failed, too small"; break;
    }
    return {"precision: f = " + std::to_string(precision.degreesOfFreedom) + ", sigma0-hat " +
                (precision.degreesOfFreedom > 0
                     ? formatted("%.4g", std::sqrt(precision.varianceFactor))
                     : std::string(undefinedFigure)) +
                "; " + model,
            "global test: " + test,
            "ellipsoids at " + formatted("%g", 100 * precision.confidence) + "% confidence"};
}

void fillPointPrecision(const BtPrecision &precision, double magnification,
                        BtHtmlPointPrecision &page) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const BtPointPrecision &point : precision.points) {
        const bool figures = point.figures;
        for (double term : point.covariance)
            page.covariance.push_back(figures ? term : nan);
        for (double sigma : point.sigma)
            page.sigma.push_back(figures ? sigma : nan);
        for (double axis : point.semiAxes)
            page.semiAxes.push_back(figures ? axis : nan);
        for (double component : point.axes)
            page.directions.push_back(figures ? component : nan);
    }
    page.confidence = precision.confidence;
    page.magnification = magnification;
}

BtHtmlDistanceFlag pageFlag(BtDistanceFlag flag) {
    switch (flag) {
    case BtDistanceFlag::blunder: return BtHtmlDistanceFlag::blunder;
    case BtDistanceFlag::weak: return BtHtmlDistanceFlag::weak;
    case BtDistanceFlag::uncontrolled: return BtHtmlDistanceFlag::uncontrolled;
    case BtDistanceFlag::misplaced: return BtHtmlDistanceFlag::misplaced;
    case BtDistanceFlag::none: break;
    }
    return BtHtmlDistanceFlag::none;
}

void fillDistancePrecision(const BtPrecision &precision, BtHtmlDistancePrecision &page) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const BtDistancePrecision &distance : precision.distances) {
        const bool computed = distance.state == BtDistanceState::computed;
        page.redundancy.push_back(computed ? distance.redundancy : nan);
        page.w.push_back(distance.tested ? distance.w : nan);
        page.mdb.push_back(distance.tested ? distance.mdb : nan);
        page.flags.push_back(pageFlag(distance.flag));
    }
    page.critical = precision.wCritical;
}

}  // namespace

std::vector<int> numberedPoints(const BtAnalysis &analysis) {
    const int count = analysis.positions.count;
    std::vector<bool> named(static_cast<std::size_t>(std::max(count, 0)), count <= numberAllUpTo);
    const auto name = [&named, count](int point) {
        if (point >= 0 && point < count) named[point] = true;
    };
    for (int i = 0; i < count && i < analysis.points.known.count; ++i)
        if (fixedAxisCount(analysis.points.known[i]) > 0) name(i);
    for (const auto *findings : {&analysis.check.findings, &analysis.disagreements})
        for (const BtFinding &finding : *findings)
            for (int point : finding.points)
                name(point);
    for (const BtMisplacedPoint &point : analysis.misplaced)
        name(point.point);
    for (const BtFoldedRegion &region : analysis.folded)
        for (int point : foldedRegionFinding(region).points)
            name(point);
    std::vector<int> numbered;
    for (int i = 0; i < count && static_cast<int>(numbered.size()) < numberedLimit; ++i)
        if (named[i]) numbered.push_back(i);
    return numbered;
}

BtExportNetwork exportedNetwork(const BtAnalysis &analysis, const InspectOptions &options) {
    BtExportNetwork network{analysis.points.dists, analysis.positions, analysis.points.known};
    network.precision = shownFigures(analysis);
    network.ellipsoids = options.ellipsoids;
    network.magnification = magnificationOf(analysis);
    return network;
}

BtDrawing drawingOf(const BtAnalysis &analysis, const InspectOptions &options) {
    BtDrawing drawing{analysis.points.dists, analysis.positions,    analysis.points.known,
                      analysis.residuals,    options.parameterPath, sourceLine(analysis, options)};
    drawing.precision = shownFigures(analysis);
    drawing.magnification = magnificationOf(analysis);
    drawing.misplaced = &analysis.misplaced;
    drawing.numbered = numberedPoints(analysis);
    return drawing;
}

BtHtmlPage pageOf(const BtAnalysis &analysis, const InspectOptions &options) {
    BtHtmlPage page(analysis.points.dists, analysis.positions, analysis.points.known,
                    analysis.residuals);
    page.title = options.parameterPath;
    page.source = sourceLine(analysis, options);
    page.version = std::string(versionText, std::strcspn(versionText, "\n"));
    page.parameterPath = options.parameterPath;
    page.resultPath = options.resultPath != nullptr ? options.resultPath : "";
    for (const auto *findings : {&analysis.check.findings, &analysis.disagreements})
        for (const BtFinding &finding : *findings)
            page.findings.push_back(
                BtHtmlFinding{finding.kind, finding.subject, finding.meaning, finding.points});
    for (const BtFoldedRegion &region : analysis.folded) {
        const BtFinding finding = foldedRegionFinding(region);
        page.findings.push_back(
            BtHtmlFinding{finding.kind, finding.subject, finding.meaning, finding.points});
    }
    for (const BtMisplacedPoint &point : analysis.misplaced)
        page.misplaced.push_back(BtHtmlMisplaced{point.point, point.suggested[0],
                                                 point.suggested[1], point.suggested[2],
                                                 misplacedFinding(point).meaning});
    if (const BtPrecision *figures = shownFigures(analysis)) {
        fillPointPrecision(*figures, magnificationOf(analysis), page.pointPrecision);
        fillDistancePrecision(*figures, page.distancePrecision);
        page.notes = precisionNotes(*figures);
    }
    page.numbered = numberedPoints(analysis);
    return page;
}
