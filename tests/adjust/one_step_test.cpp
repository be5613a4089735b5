// trilax-adjust's result is the optimum: one more Gauss-Newton step from it, computed here with
// a dense normal matrix (LAPACK's Cholesky solve and inverse), moves no coordinate by more than
// a millionth of its standard deviation.
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "bench/adjust_files.h"

extern "C" {
void dposv_(const char *, const int *, const int *, double *, const int *, double *, const int *,
            int *, std::size_t);
void dpotri_(const char *, const int *, double *, const int *, int *, std::size_t);
}

namespace {

// The Gauss-Newton step from `at` over every coordinate that is not fixed, and the standard
// deviation of each of those coordinates (the a-posteriori variance factor times the diagonal
// of the inverse normal matrix), in the order of the points and axes. Unit weights: a single
// sigma for every distance scales the normal matrix and the residuals alike and changes neither.
struct StepAndSigma {
    std::vector<double> step, sigma;
    std::vector<int> point;  // one-based point of each coordinate
    int solveInfo = -1, inverseInfo = -1;
};

StepAndSigma gaussNewtonStep(const Problem &problem, const std::vector<Position> &at) {
    StepAndSigma out;
    std::vector<int> column(3 * at.size(), -1);
    int unknowns = 0;
    for (std::size_t p = 0; p < at.size(); ++p)
        for (int axis = 0; axis < 3; ++axis)
            if (!problem.fixed[p][axis]) {
                column[3 * p + axis] = unknowns++;
                out.point.push_back(static_cast<int>(p) + 1);
            }
    std::vector<double> normal(static_cast<std::size_t>(unknowns) * unknowns, 0.0);
    std::vector<double> right(unknowns, 0.0);
    double squares = 0.0;
    for (const Problem::Distance &d : problem.distances) {
        double u[3], length = 0.0;
        for (int k = 0; k < 3; ++k) {
            u[k] = at[d.point1][k] - at[d.point2][k];
            length += u[k] * u[k];
        }
        length = std::sqrt(length);
        const double residual = length - d.length;
        squares += residual * residual;
        // The design row: +u at the first point's coordinates, -u at the second's.
        int cols[6];
        double row[6];
        for (int k = 0; k < 3; ++k) {
            cols[k] = column[3 * d.point1 + k];
            row[k] = u[k] / length;
            cols[3 + k] = column[3 * d.point2 + k];
            row[3 + k] = -u[k] / length;
        }
        for (int i = 0; i < 6; ++i) {
            if (cols[i] < 0) continue;
            right[cols[i]] -= row[i] * residual;
            for (int j = 0; j < 6; ++j)
                if (cols[j] >= 0)
                    normal[static_cast<std::size_t>(cols[i]) * unknowns + cols[j]] +=
                        row[i] * row[j];
        }
    }
    const int one = 1;
    dposv_("L", &unknowns, &one, normal.data(), &unknowns, right.data(), &unknowns, &out.solveInfo,
           1);
    if (out.solveInfo != 0) return out;
    dpotri_("L", &unknowns, normal.data(), &unknowns, &out.inverseInfo, 1);
    if (out.inverseInfo != 0) return out;
    const double variance =
        squares / static_cast<double>(static_cast<int>(problem.distances.size()) - unknowns);
    out.step = right;
    for (int i = 0; i < unknowns; ++i)
        out.sigma.push_back(
            std::sqrt(variance * normal[static_cast<std::size_t>(i) * unknowns + i]));
    return out;
}

struct OneStepCase {
    const char *name;
    const char *make;    // make_network's options, or null for a file of the tree
    const char *params;  // with `make` null: the parameter file, from the source root
    const char *adjustArgs;
    int pdbAtoms;  // above 0: the network is built on the first this many atoms of
                   // tests/data/7DDO-ca.pdb (a fragment, for a dense solve)
};

TEST(AdjustOneStep, MovesNoCoordinateByMoreThanAMillionthOfItsSigma) {
    const OneStepCase cases[] = {
        {"site with a blunder", nullptr, "tests/inspect/cases/misplaced_point/net.par",
         "--sigma 0.006", 0},
        {"200 sensors", "-n 200 -side 58.5 -a 16 -m 1000 -lnoise 0.11 -noise 4.4 -s 7", nullptr, "",
         0},
        {"200 sensors from distances",
         "-n 200 -side 58.5 -a 16 -m 1000 -lnoise 0.11 -noise 4.4 -s 7", nullptr,
         "--start=distances", 0},
        {"protein fragment", "-alpha -r 10 -a 4 -first -lnoise 0.02 -noise 3", nullptr, "", 150},
    };
    for (const OneStepCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = scratchFolder();
        ASSERT_FALSE(folder.empty());
        std::string params = c.params ? c.params : "";
        if (c.make != nullptr) {
            params = folder + "/net.par";
            std::string structure;
            if (c.pdbAtoms > 0) {
                const std::string fragment = folder + "/fragment.pdb";
                structure = " -pdb " + shellWord(fragment);
                ASSERT_EQ(0, runCommand("grep '^ATOM' " + shellWord("tests/data/7DDO-ca.pdb") +
                                        " | head -n " + std::to_string(c.pdbAtoms) + " >" +
                                        shellWord(fragment)));
            }
            ASSERT_EQ(0, runCommand(shellWord(TRILAX_MAKE_NETWORK) + " " + c.make + structure +
                                    " " + shellWord(params) + " >/dev/null"));
        }
        const std::string result = folder + "/result.par";
        ASSERT_EQ(0, runCommand(shellWord(TRILAX_ADJUST) + " --precision=none " + c.adjustArgs +
                                " " + shellWord(params) + " " + shellWord(result) + " >/dev/null"));

        Problem problem;
        std::vector<Position> at;
        ASSERT_TRUE(readProblem(params, problem));
        ASSERT_TRUE(readPositions(result, at));
        ASSERT_EQ(problem.start.size(), at.size());
        for (std::size_t p = 0; p < at.size(); ++p)
            for (int axis = 0; axis < 3; ++axis)
                if (problem.fixed[p][axis]) at[p][axis] = problem.start[p][axis];

        const StepAndSigma s = gaussNewtonStep(problem, at);
        ASSERT_EQ(0, s.solveInfo) << "the normal matrix is not positive definite";
        ASSERT_EQ(0, s.inverseInfo);
        double worst = 0.0;
        for (std::size_t i = 0; i < s.step.size(); ++i) {
            ASSERT_GT(s.sigma[i], 0.0);
            worst = std::max(worst, std::fabs(s.step[i]) / s.sigma[i]);
            EXPECT_LE(std::fabs(s.step[i]), 1e-6 * s.sigma[i])
                << "point " << s.point[i] << " moves " << s.step[i] << ", sigma " << s.sigma[i];
        }
        std::ostringstream worstText;
        worstText << worst;
        RecordProperty(std::string("worst_step_over_sigma_") + c.name, worstText.str());
        EXPECT_EQ(0, runCommand("rm -rf " + shellWord(folder)));
    }
}

}  // namespace
