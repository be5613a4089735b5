// The page's record filled from an analysis of the golden case planted with a misplaced point
// (17, mirrored through its neighbours) and a blunder (distance 10-19).
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

#include "inspect/load.h"
#include "inspect/outputs/ellipsoids.h"
#include "inspect/outputs/outputs.h"

TEST(PageOf, CarriesTheFindingsTheMisplacedPointAndTheFigures) {
    const std::string directory = std::string(TRILAX_INSPECT_CASES) + "/misplaced_point/";
    PointSet points, result;
    std::ostringstream messages;
    ASSERT_TRUE(loadParameterFile((directory + "net.par").c_str(), points, messages));
    ASSERT_TRUE(loadParameterFile((directory + "fit.par").c_str(), result, messages));
    for (bool withPrecision : {true, false}) {
        SCOPED_TRACE(withPrecision ? "with precision" : "without");
        InspectOptions options;
        options.parameterPath = "net.par";
        options.resultPath = "fit.par";
        options.precision.enabled = withPrecision;
        options.precision.sigma = BtSigmaModel{true, 0.006, 0.0};
        const BtAnalysis analysis = analyse(points, &result, options);
        ASSERT_EQ(1u, analysis.misplaced.size());
        const BtHtmlPage page = pageOf(analysis, options);
        EXPECT_EQ(std::string(versionText, std::strlen(versionText) - 1), page.version);
        EXPECT_EQ("fitted positions from fit.par", page.source);
        // The checks find the anchors' lengths off by their noise: a finding with its points.
        ASSERT_EQ(analysis.check.findings.size(), page.findings.size());
        ASSERT_FALSE(page.findings.empty());
        EXPECT_EQ(analysis.check.findings[0].points, page.findings[0].points);
        ASSERT_EQ(1u, page.misplaced.size());
        const BtMisplacedPoint &named = analysis.misplaced[0];
        EXPECT_EQ(16, page.misplaced[0].point);
        EXPECT_EQ(named.suggested[0], page.misplaced[0].x);
        EXPECT_EQ(named.suggested[2], page.misplaced[0].z);
        EXPECT_EQ(misplacedFinding(named).meaning, page.misplaced[0].text);
        const std::size_t n = static_cast<std::size_t>(points.pointCount);
        const std::size_t m = static_cast<std::size_t>(points.dists.count);
        if (!withPrecision) {
            EXPECT_TRUE(page.pointPrecision.covariance.empty());
            EXPECT_TRUE(page.distancePrecision.w.empty());
            EXPECT_TRUE(page.notes.empty());
            continue;
        }
        const BtHtmlPointPrecision &pointFigures = page.pointPrecision;
        ASSERT_EQ(6 * n, pointFigures.covariance.size());
        ASSERT_EQ(9 * n, pointFigures.directions.size());
        EXPECT_EQ(0.0, pointFigures.covariance[0]);  // point 1 is an anchor
        EXPECT_EQ(analysis.precision.points[16].covariance[3], pointFigures.covariance[6 * 16 + 3]);
        EXPECT_EQ(ellipsoidMagnification(analysis.precision, points.dists),
                  pointFigures.magnification);
        const BtHtmlDistancePrecision &distanceFigures = page.distancePrecision;
        ASSERT_EQ(m, distanceFigures.flags.size());
        for (std::size_t k = 0; k < m; ++k) {
            const Dist &d = points.dists[k];
            const bool atMirrored = d.point1 == 16 || d.point2 == 16;
            const bool blunder = (d.point1 == 9 && d.point2 == 18);
            if (atMirrored) {
                EXPECT_EQ(BtHtmlDistanceFlag::none, distanceFigures.flags[k]) << k;
            }
            if (blunder) {
                EXPECT_EQ(BtHtmlDistanceFlag::blunder, distanceFigures.flags[k]);
            }
            EXPECT_EQ(analysis.precision.distances[k].w, distanceFigures.w[k]);
        }
        EXPECT_EQ(analysis.precision.wCritical, distanceFigures.critical);
        ASSERT_FALSE(page.notes.empty());
        EXPECT_EQ(0u, page.notes[0].find("precision: f = 57, sigma0-hat "));
    }
}
