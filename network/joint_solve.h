// Least squares on the distances of many points at once: their free coordinates solved
// together, every other point held, by Levenberg-Marquardt over a sparse normal matrix.
#ifndef TRILAX_NETWORK_JOINT_SOLVE_H
#define TRILAX_NETWORK_JOINT_SOLVE_H

#include <array>
#include <cmath>
#include <vector>

#include "fitting/pointset.h"

// ---- Problem -----------------------------------------------------------------------------

using BtPosition = std::array<double, 3>;

// The distance between two positions, in double.
inline double separation(const BtPosition &a, const BtPosition &b) {
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// One distance: `first` is a solved point (an index into the problem's points), `second`
// another solved point, or -1 when the other end is held at `held`. The weight must be
// positive and finite, the length and `held` finite.
struct BtJointTerm {
    int first;
    int second;
    BtPosition held;
    double length;
    double weight;
};

// The solved points' fixed axes (a fixed axis keeps the value it has in each start) and their
// distances. A point no term reaches keeps its start.
struct BtJointProblem {
    std::vector<FlagSet> known;  // one per solved point
    std::vector<BtJointTerm> terms;
};

// ---- Solve -------------------------------------------------------------------------------

// Weighted sum of squared residuals of the problem's terms with the solved points at
// `positions` (one per point).
double jointSquares(const BtJointProblem &problem, const std::vector<BtPosition> &positions);

// The leverage of each term listed in `terms` (indices into problem.terms) with the solved
// points at `positions`: w j^T N^-1 j, with j the term's row of the Jacobian, w its weight and
// N the normal matrix of all terms, its diagonal raised by a billionth so that motions the
// terms leave free do not make it singular. A leverage lies between 0 and 1; 1 minus it is
// the term's redundancy, the share of an error in its length that shows in its own residual.
// Leaving a term out of a fit at a least-squares minimum lowers the others' weighted sum of
// squares, to first order, by w v^2 (1 / redundancy - 1), v its residual. A leverage is 0
// where the matrix cannot be factored.
std::vector<double> jointLeverages(const BtJointProblem &problem,
                                   const std::vector<BtPosition> &positions,
                                   const std::vector<int> &terms);

// Where a solve ended: the positions, their weighted sum of squares, and which start led there.
struct BtJointSolution {
    std::vector<BtPosition> positions;
    double squares;
    int start;  // index into the starts
};

// Solves from each start far enough to compare them (a step below 1e-4 of the positions'
// scale, or 20 iterations), then takes the lowest on to the end (a step below 1e-12 of the
// scale, or 200 iterations). Each solve
// is Levenberg-Marquardt: every iteration damps the Gauss-Newton step until it lowers the sum
// of squares, and the solve ends when none does. The scale is 1 plus the largest absolute
// coordinate. Rigid motions the terms leave free cost nothing and are damped away. Every start
// must hold one position per point; `starts` must not be empty. The result is never above the
// lowest start's sum of squares. Work: one ordering of the normal matrix, then a sparse
// factorization per damping tried.
BtJointSolution solveJointly(const BtJointProblem &problem,
                             const std::vector<std::vector<BtPosition>> &starts);

#endif  // TRILAX_NETWORK_JOINT_SOLVE_H
