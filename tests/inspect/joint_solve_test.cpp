// The joint least-squares solve on generated networks: exact distances must give back the true
// positions, and noisy ones the minimum a dense Gauss-Newton solve written here finds.
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "bench/network.h"
#include "inspect/joint_solve.h"

namespace {

// A sensor network, its first `solved` free points solved, every other point held at the
// truth; lengths exact in double, or off by `noise` and weighted by a repeating pattern.
struct Case {
    Network network;
    std::vector<int> points;  // solved, by network index
    BtJointProblem problem;
    std::vector<BtPosition> truth;  // of the solved points
};

BtPosition positionOf(const NetworkPoint &p) {
    return BtPosition{p.x, p.y, p.z};
}

double separation(const BtPosition &a, const BtPosition &b) {
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// `held` false: no anchors and every point solved, so the whole network is free to move.
bool makeCase(Case &c, int solved, double noise, bool held = true) {
    NetworkOptions options;
    options.nodeCount = held ? 200 : solved;
    options.anchorCount = 0;
    options.neighbours = 8;
    if (!makeNetwork(options, c.network)) return false;
    std::vector<int> local(c.network.truth.size(), -1);
    for (int i = 0; i < solved; ++i) {
        local[i] = i;
        c.points.push_back(i);
        c.truth.push_back(positionOf(c.network.truth[i]));
        c.problem.known.push_back(FlagSet{0, 0, 0});
    }
    int k = 0;
    for (const NetworkDistance &d : c.network.distances) {
        int first = local[d.point1], second = local[d.point2];
        const NetworkPoint &other =
            first >= 0 ? c.network.truth[d.point2] : c.network.truth[d.point1];
        if (first < 0) std::swap(first, second);
        if (first < 0) continue;
        const double exact = separation(positionOf(c.network.truth[d.point1]),
                                        positionOf(c.network.truth[d.point2]));
        const double offset = noise * ((k * 7919) % 201 - 100) / 100.0;
        c.problem.terms.push_back(
            BtJointTerm{first, second, positionOf(other), exact + offset, 1.0 + (k % 3)});
        ++k;
    }
    return true;
}

std::vector<BtPosition> shifted(std::vector<BtPosition> positions, double by) {
    for (std::size_t p = 0; p < positions.size(); ++p)
        for (int a = 0; a < 3; ++a)
            positions[p][a] += by * std::sin(3.0 * p + a);
    return positions;
}

// Plain Gauss-Newton on all free coordinates with a dense normal matrix, factored by Cholesky:
// the twin the sparse solve must agree with where the problem pins every point.
std::vector<BtPosition> denseGaussNewton(const BtJointProblem &problem, std::vector<BtPosition> x) {
    const int n = 3 * static_cast<int>(x.size());
    for (int iteration = 0; iteration < 100; ++iteration) {
        std::vector<double> a(n * n, 0.0), b(n, 0.0);
        for (const BtJointTerm &term : problem.terms) {
            const BtPosition &p = x[term.first];
            const BtPosition &q = term.second >= 0 ? x[term.second] : term.held;
            const double length = separation(p, q);
            double row[2][3];
            for (int i = 0; i < 3; ++i) {
                row[0][i] = (p[i] - q[i]) / length;
                row[1][i] = -row[0][i];
            }
            const int at[2] = {3 * term.first, term.second >= 0 ? 3 * term.second : -1};
            for (int e = 0; e < 2; ++e) {
                if (at[e] < 0) continue;
                for (int i = 0; i < 3; ++i) {
                    b[at[e] + i] -= term.weight * row[e][i] * (length - term.length);
                    for (int f = 0; f < 2; ++f)
                        if (at[f] >= 0)
                            for (int j = 0; j < 3; ++j)
                                a[(at[e] + i) * n + at[f] + j] +=
                                    term.weight * row[e][i] * row[f][j];
                }
            }
        }
        for (int j = 0; j < n; ++j) {
            for (int k = 0; k < j; ++k)
                a[j * n + j] -= a[j * n + k] * a[j * n + k];
            a[j * n + j] = std::sqrt(a[j * n + j]);
            for (int i = j + 1; i < n; ++i) {
                for (int k = 0; k < j; ++k)
                    a[i * n + j] -= a[i * n + k] * a[j * n + k];
                a[i * n + j] /= a[j * n + j];
            }
        }
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < i; ++k)
                b[i] -= a[i * n + k] * b[k];
            b[i] /= a[i * n + i];
        }
        for (int i = n - 1; i >= 0; --i) {
            for (int k = i + 1; k < n; ++k)
                b[i] -= a[k * n + i] * b[k];
            b[i] /= a[i * n + i];
        }
        for (int i = 0; i < n; ++i)
            x[i / 3][i % 3] += b[i];
    }
    return x;
}

double largestGap(const std::vector<BtPosition> &a, const std::vector<BtPosition> &b) {
    double largest = 0.0;
    for (std::size_t p = 0; p < a.size(); ++p)
        largest = std::max(largest, separation(a[p], b[p]));
    return largest;
}

}  // namespace

// ---- Agreement with independent answers --------------------------------------------------

TEST(SolveJointly, GivesBackTruePositionsFromExactDistances) {
    const struct {
        const char *label;
        bool held;          // some of the network held at the truth
        double shift;       // of the start from the truth
        FlagSet firstAxes;  // the first point's fixed axes, at their true value in the start
    } rows[] = {
        {"held neighbours", true, 0.5, {0, 0, 0}},
        {"held neighbours, two axes fixed", true, 0.5, {1, 0, 1}},
        {"the whole network free", false, 0.3, {0, 0, 0}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        Case c;
        ASSERT_TRUE(makeCase(c, 40, 0.0, row.held));
        c.problem.known[0] = row.firstAxes;
        std::vector<BtPosition> start = shifted(c.truth, row.shift);
        if (row.firstAxes.x) start[0][0] = c.truth[0][0];
        if (row.firstAxes.z) start[0][2] = c.truth[0][2];
        const BtJointSolution solution = solveJointly(c.problem, {start});
        EXPECT_EQ(0, solution.start);
        EXPECT_LT(solution.squares, 1e-18);
        if (row.firstAxes.x != 0) {  // x and z fixed: kept to the bit
            EXPECT_EQ(c.truth[0][0], solution.positions[0][0]);
            EXPECT_EQ(c.truth[0][2], solution.positions[0][2]);
        }
        if (row.held) {
            EXPECT_LT(largestGap(solution.positions, c.truth), 1e-8);
            continue;
        }
        // Free as a whole: the shape is the truth's, whatever rigid motion it took.
        double worst = 0.0;
        for (std::size_t p = 0; p < c.truth.size(); ++p)
            for (std::size_t q = 0; q < p; ++q)
                worst = std::max(
                    worst, std::fabs(separation(solution.positions[p], solution.positions[q]) -
                                     separation(c.truth[p], c.truth[q])));
        EXPECT_LT(worst, 1e-8);
    }
}

TEST(SolveJointly, AgreesWithDenseGaussNewtonOnNoisyWeightedDistances) {
    Case c;
    ASSERT_TRUE(makeCase(c, 30, 0.05));
    const std::vector<BtPosition> start = shifted(c.truth, 0.2);
    const BtJointSolution solution = solveJointly(c.problem, {start});
    const std::vector<BtPosition> dense = denseGaussNewton(c.problem, start);
    EXPECT_LT(largestGap(solution.positions, dense), 1e-9);
    EXPECT_NEAR(jointSquares(c.problem, dense), solution.squares, 1e-12 * solution.squares);
    EXPECT_GT(solution.squares, 1e-4);  // the noise leaves a real minimum, not zero
}

// ---- Starts ------------------------------------------------------------------------------

TEST(SolveJointly, KeepsTheStartThatLeadsLowest) {
    // (2, 2, 3) is sqrt 17 from (0, 0, 0), sqrt 29 from (6, 0, 0) and (0, 6, 0), and 2 from
    // (2, 2, 5). Below the plane z = 0 the first three agree as well, and the fourth, weighted
    // lightly, pulls too weakly against them to bring the point through: near (2, 2, -2.5)
    // the sum of squares has a local minimum of about 1.77, not the truth's 0.
    BtJointProblem problem;
    problem.known = {FlagSet{0, 0, 0}};
    const double far = std::sqrt(29.0), near = std::sqrt(17.0);
    problem.terms = {
        {0, -1, {0, 0, 0}, near, 1.0},
        {0, -1, {6, 0, 0}, far, 1.0},
        {0, -1, {0, 6, 0}, far, 1.0},
        {0, -1, {2, 2, 5}, 2.0, 0.05},
    };
    const std::vector<BtPosition> below{{2.0, 2.0, -3.0}}, above{{2.5, 1.5, 3.5}};
    const BtJointSolution alone = solveJointly(problem, {below});
    EXPECT_LT(alone.positions[0][2], 0.0);
    EXPECT_GT(alone.squares, 1.0);
    EXPECT_LE(alone.squares, jointSquares(problem, below));

    const BtJointSolution solution = solveJointly(problem, {below, below, above, below});
    EXPECT_EQ(2, solution.start);
    EXPECT_LT(separation(solution.positions[0], BtPosition{2.0, 2.0, 3.0}), 1e-9);
    EXPECT_LT(solution.squares, 1e-20);
}

TEST(SolveJointly, LeavesWhatNoDistanceMovesAtItsStart) {
    BtJointProblem empty;
    empty.known = {FlagSet{0, 0, 0}, FlagSet{0, 0, 0}};
    const std::vector<BtPosition> start{{1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}};
    const BtJointSolution none = solveJointly(empty, {start});
    EXPECT_EQ(start, none.positions);
    EXPECT_EQ(0.0, none.squares);

    // Point 1 is held 5 from (0, 0, 0) and starts at (3, 0, 0); point 0 has no distance.
    BtJointProblem one = empty;
    one.terms.push_back(BtJointTerm{1, -1, {0.0, 0.0, 0.0}, 5.0, 1.0});
    const std::vector<BtPosition> from{{1.0, 2.0, 3.0}, {3.0, 0.0, 0.0}};
    const BtJointSolution solution = solveJointly(one, {from});
    EXPECT_EQ(from[0], solution.positions[0]);
    EXPECT_NEAR(5.0, solution.positions[1][0], 1e-10);
    EXPECT_EQ(0.0, solution.positions[1][1]);
    EXPECT_EQ(0.0, solution.positions[1][2]);
}
