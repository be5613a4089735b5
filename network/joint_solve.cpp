// Joint least squares: the normal matrix kept as 3 x 3 blocks, one per solved point and one
// per pair of solved points a distance joins, scattered into CHOLMOD's sparse upper triangle.
// The pattern is ordered once per problem; each damping tried is one numeric factorization.
#include "network/joint_solve.h"

#include <algorithm>
#include <cholmod.h>
#include <cmath>

namespace {

// Steps below which a solve has converged, relative to the positions' scale: coarse to
// compare the starts, fine for the one kept.
constexpr double coarseStep = 1e-4;
constexpr double fineStep = 1e-12;

// Iterations of one solve; each one shrinks the damping or grows it until a step helps. The
// starts are compared after at most the first count, the one kept is taken on to the second.
constexpr int coarseIterations = 20;
constexpr int maxIterations = 200;

// Damping starts here, never falls below the smallest and is given up above the largest. A
// short step counts as converged only once the damping is at most `settledDamping`: a damped
// step along a weak direction is short long before that direction has settled.
constexpr double firstDamping = 1e-3;
constexpr double settledDamping = 1e-6;
constexpr double smallestDamping = 1e-12;
constexpr double largestDamping = 1e12;

// The damping adds this share of the mean diagonal to every diagonal entry as well as its
// own, so an unknown no distance moves still has a pivot.
constexpr double dampingFloor = 1e-9;

// Leverages take the normal matrix with this damping, so that a motion the terms leave free
// (a point held by two distances turning about them) has a pivot and changes nothing else.
constexpr double leverageDamping = 1e-9;

double scaleOf(const std::vector<BtPosition> &positions) {
    double largest = 0.0;
    for (const BtPosition &p : positions)
        for (double value : p)
            largest = std::max(largest, std::fabs(value));
    return 1.0 + largest;
}

// The free axes of every solved point, numbered as the matrix's rows and columns.
struct Unknowns {
    std::vector<int> first;                // per point, its first unknown
    std::vector<std::array<int, 3>> axis;  // per point, the axis of each of its unknowns
    std::vector<int> count;                // per point, its free axes
    int total = 0;
};

Unknowns numberUnknowns(const std::vector<FlagSet> &known) {
    Unknowns unknowns;
    for (const FlagSet &flags : known) {
        std::array<int, 3> axes{0, 0, 0};
        int count = 0;
        for (int a = 0; a < 3; ++a)
            if (!axisFixed(flags, a)) axes[count++] = a;
        unknowns.first.push_back(unknowns.total);
        unknowns.axis.push_back(axes);
        unknowns.count.push_back(count);
        unknowns.total += count;
    }
    return unknowns;
}

// The end of a term that is not `first`: a solved point's position or the held one.
const BtPosition &otherEnd(const BtJointTerm &term, const std::vector<BtPosition> &positions) {
    return term.second >= 0 ? positions[term.second] : term.held;
}

bool joinsTwo(const BtJointTerm &term) {
    return term.second >= 0 && term.second != term.first;
}

// CHOLMOD's workspace and the matrix, its factor and right-hand side, freed together.
struct Cholmod {
    cholmod_common common;
    cholmod_sparse *matrix = nullptr;
    cholmod_factor *factor = nullptr;
    cholmod_dense *rightSide = nullptr;

    Cholmod() {
        cholmod_start(&common);
        common.print = 0;  // failures come back as statuses; nothing is written
        common.error_handler = nullptr;
        // Simplicial factors need no BLAS, so the same input gives the same bits on every
        // machine and thread count; a region's pattern is small enough not to miss supernodes.
        common.supernodal = CHOLMOD_SIMPLICIAL;
        common.nmethods = 1;
        common.method[0].ordering = CHOLMOD_AMD;
    }
    ~Cholmod() {
        cholmod_free_dense(&rightSide, &common);
        cholmod_free_factor(&factor, &common);
        cholmod_free_sparse(&matrix, &common);
        cholmod_finish(&common);
    }
    Cholmod(const Cholmod &) = delete;
    Cholmod &operator=(const Cholmod &) = delete;
};

// The normal equations N s = -g of one problem at given positions: N = sum w J^T J and
// g = sum w J^T v over the terms, with J a term's row (the unit vector between its ends).
class NormalEquations {
  public:
    explicit NormalEquations(const BtJointProblem &problem)
        : problem(problem), unknowns(numberUnknowns(problem.known)) {
        numberBlocks();
        buildPattern();
    }

    int size() const { return unknowns.total; }

    // Assembles N and g at `positions`; false when N is zero (no term has a direction).
    bool assemble(const std::vector<BtPosition> &positions) {
        std::fill(blocks.begin(), blocks.end(), 0.0);
        gradient.assign(unknowns.total, 0.0);
        for (std::size_t t = 0; t < problem.terms.size(); ++t)
            addTerm(problem.terms[t], termBlock[t], positions);
        diagonalMean = 0.0;
        for (int c = 0; c < unknowns.total; ++c)
            diagonalMean += blocks[entryBlock[diagonalEntry[c]]];
        diagonalMean /= unknowns.total > 0 ? unknowns.total : 1;
        return diagonalMean > 0.0;
    }

    // Factors the assembled N with each diagonal entry d raised by `damping` times (d plus
    // dampingFloor times the mean diagonal); false when that fails. `added` receives the raises.
    bool factor(double damping, std::vector<double> &added) {
        double *values = static_cast<double *>(state.matrix->x);
        for (std::size_t e = 0; e < entryBlock.size(); ++e)
            values[e] = blocks[entryBlock[e]];
        added.assign(unknowns.total, 0.0);
        for (int c = 0; c < unknowns.total; ++c) {
            added[c] = damping * (values[diagonalEntry[c]] + dampingFloor * diagonalMean);
            values[diagonalEntry[c]] += added[c];
        }
        return cholmod_factorize(state.matrix, state.factor, &state.common) &&
               state.common.status == CHOLMOD_OK && state.factor->minor >= state.factor->n;
    }

    // Solves the factored system for `rightSide` in place; false when that fails.
    bool solve(std::vector<double> &rightSide) {
        std::copy(rightSide.begin(), rightSide.end(), static_cast<double *>(state.rightSide->x));
        cholmod_dense *solution =
            cholmod_solve(CHOLMOD_A, state.factor, state.rightSide, &state.common);
        if (solution == nullptr) return false;
        const double *x = static_cast<const double *>(solution->x);
        rightSide.assign(x, x + unknowns.total);
        cholmod_free_dense(&solution, &state.common);
        return true;
    }

    // The step of damping `damping` from the assembled equations, one per unknown, and the drop
    // in the sum of squares the linear model predicts for it; false when the damped matrix
    // cannot be factored.
    bool step(double damping, std::vector<double> &result, double &predicted) {
        std::vector<double> added;
        if (!factor(damping, added)) return false;
        result.resize(unknowns.total);
        for (int c = 0; c < unknowns.total; ++c)
            result[c] = -gradient[c];
        if (!solve(result)) return false;
        predicted = 0.0;
        for (int c = 0; c < unknowns.total; ++c)
            predicted += -gradient[c] * result[c] + added[c] * result[c] * result[c];
        return true;
    }

    // The row of `term` in the Jacobian at `positions`, over all unknowns: the unit vector
    // from its other end along the first point's free axes, its negative along the second's.
    // Zero when the ends coincide.
    std::vector<double> rowOf(const BtJointTerm &term, const std::vector<BtPosition> &at) const {
        std::vector<double> row(unknowns.total, 0.0);
        const BtPosition &a = at[term.first];
        const BtPosition &b = otherEnd(term, at);
        const double length = separation(a, b);
        if (!(length > 0.0) || term.second == term.first) return row;
        for (int k = 0; k < unknowns.count[term.first]; ++k) {
            const int axis = unknowns.axis[term.first][k];
            row[unknowns.first[term.first] + k] += (a[axis] - b[axis]) / length;
        }
        if (term.second < 0) return row;
        for (int k = 0; k < unknowns.count[term.second]; ++k) {
            const int axis = unknowns.axis[term.second][k];
            row[unknowns.first[term.second] + k] -= (a[axis] - b[axis]) / length;
        }
        return row;
    }

    // `positions` moved by `step` along the free axes.
    std::vector<BtPosition> moved(std::vector<BtPosition> positions,
                                  const std::vector<double> &step) const {
        for (std::size_t p = 0; p < positions.size(); ++p)
            for (int k = 0; k < unknowns.count[p]; ++k)
                positions[p][unknowns.axis[p][k]] += step[unknowns.first[p] + k];
        return positions;
    }

    bool ready() const { return state.factor != nullptr && state.rightSide != nullptr; }

  private:
    const BtJointProblem &problem;
    Unknowns unknowns;
    std::vector<double> blocks;      // 9 per block: the full 3 x 3 over all axes
    std::vector<int> termBlock;      // per term, the block of its pair, or -1
    std::vector<int> entryBlock;     // per matrix entry, its value's place in `blocks`
    std::vector<int> diagonalEntry;  // per unknown, its diagonal entry
    std::vector<double> gradient;
    double diagonalMean = 0.0;
    Cholmod state;

    // A pair of solved points a term joins, lower first: its block follows the points' own.
    struct Pair {
        int lower;
        int upper;
        bool operator<(const Pair &other) const {
            return upper != other.upper ? upper < other.upper : lower < other.lower;
        }
        bool operator==(const Pair &other) const {
            return lower == other.lower && upper == other.upper;
        }
    };
    std::vector<Pair> pairs;  // sorted by upper, then lower

    static Pair pairOf(const BtJointTerm &term) {
        return Pair{std::min(term.first, term.second), std::max(term.first, term.second)};
    }

    // Blocks 0 to points - 1 are the points' own; a pair's block follows them.
    void numberBlocks() {
        const int points = static_cast<int>(problem.known.size());
        for (const BtJointTerm &term : problem.terms)
            if (joinsTwo(term)) pairs.push_back(pairOf(term));
        std::sort(pairs.begin(), pairs.end());
        pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
        for (const BtJointTerm &term : problem.terms) {
            if (!joinsTwo(term)) {
                termBlock.push_back(-1);
                continue;
            }
            const auto found = std::lower_bound(pairs.begin(), pairs.end(), pairOf(term));
            termBlock.push_back(points + static_cast<int>(found - pairs.begin()));
        }
        blocks.assign(9 * (points + pairs.size()), 0.0);
    }

    // The upper triangle column by column: for a column of point q, the rows of every point
    // p < q a term joins to q, then q's own rows up to the diagonal, all ascending.
    void buildPattern() {
        const int points = static_cast<int>(problem.known.size());
        const int n = unknowns.total;
        std::vector<int> columnStart(n + 1, 0), rows;
        diagonalEntry.assign(n, 0);
        std::size_t next = 0;
        for (int q = 0; q < points; ++q) {
            const std::size_t firstPair = next;
            while (next < pairs.size() && pairs[next].upper == q)
                ++next;
            for (int kq = 0; kq < unknowns.count[q]; ++kq) {
                const int column = unknowns.first[q] + kq;
                const int aq = unknowns.axis[q][kq];
                for (std::size_t k = firstPair; k < next; ++k) {
                    const int p = pairs[k].lower;
                    const int block = points + static_cast<int>(k);
                    for (int kp = 0; kp < unknowns.count[p]; ++kp) {
                        rows.push_back(unknowns.first[p] + kp);
                        entryBlock.push_back(9 * block + 3 * unknowns.axis[p][kp] + aq);
                    }
                }
                for (int kp = 0; kp <= kq; ++kp) {
                    rows.push_back(unknowns.first[q] + kp);
                    entryBlock.push_back(9 * q + 3 * unknowns.axis[q][kp] + aq);
                }
                diagonalEntry[column] = static_cast<int>(rows.size()) - 1;
                columnStart[column + 1] = static_cast<int>(rows.size());
            }
        }
        if (n == 0) return;
        state.matrix =
            cholmod_allocate_sparse(n, n, rows.size(), 1, 1, 1, CHOLMOD_REAL, &state.common);
        if (state.matrix == nullptr) return;
        std::copy(columnStart.begin(), columnStart.end(), static_cast<int *>(state.matrix->p));
        std::copy(rows.begin(), rows.end(), static_cast<int *>(state.matrix->i));
        state.factor = cholmod_analyze(state.matrix, &state.common);
        state.rightSide = cholmod_allocate_dense(n, 1, n, CHOLMOD_REAL, &state.common);
    }

    void addTerm(const BtJointTerm &term, int pairBlock, const std::vector<BtPosition> &at) {
        const BtPosition &a = at[term.first];
        const BtPosition &b = otherEnd(term, at);
        const double length = separation(a, b);
        if (!(length > 0.0) || term.second == term.first) return;  // no direction
        const double v = length - term.length;
        const double u[3] = {(a[0] - b[0]) / length, (a[1] - b[1]) / length,
                             (a[2] - b[2]) / length};
        double outer[9];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                outer[3 * i + j] = term.weight * u[i] * u[j];
        addOwn(term.first, outer, u, term.weight * v);
        if (pairBlock < 0) return;
        addOwn(term.second, outer, u, -term.weight * v);
        for (int e = 0; e < 9; ++e)
            blocks[9 * pairBlock + e] -= outer[e];
    }

    void addOwn(int point, const double outer[9], const double u[3], double pull) {
        for (int e = 0; e < 9; ++e)
            blocks[9 * point + e] += outer[e];
        for (int k = 0; k < unknowns.count[point]; ++k)
            gradient[unknowns.first[point] + k] += u[unknowns.axis[point][k]] * pull;
    }
};

// Levenberg-Marquardt from `start` until a step is below `precision` times the scale.
BtJointSolution solveFrom(NormalEquations &equations, const BtJointProblem &problem,
                          std::vector<BtPosition> start, int index, double precision,
                          int iterations) {
    BtJointSolution best{start, jointSquares(problem, start), index};
    if (!equations.ready()) return best;
    double damping = firstDamping, growth = 2.0;
    std::vector<double> step;
    for (int iteration = 0; iteration < iterations; ++iteration) {
        if (!equations.assemble(best.positions)) break;
        bool improved = false;
        while (damping < largestDamping && !improved) {
            double predicted = 0.0;
            if (!equations.step(damping, step, predicted)) {
                damping *= growth;
                growth *= 2.0;
                continue;
            }
            std::vector<BtPosition> next = equations.moved(best.positions, step);
            const double squares = jointSquares(problem, next);
            if (!(squares < best.squares)) {
                damping *= growth;
                growth *= 2.0;
                continue;
            }
            double longest = 0.0;
            for (std::size_t p = 0; p < next.size(); ++p)
                longest = std::max(longest, separation(next[p], best.positions[p]));
            const bool converged =
                longest <= precision * scaleOf(next) && damping <= settledDamping;
            const double gain = (best.squares - squares) / predicted;
            const double cube = (2.0 * gain - 1.0) * (2.0 * gain - 1.0) * (2.0 * gain - 1.0);
            damping = std::max(damping * std::max(1.0 / 3.0, 1.0 - cube), smallestDamping);
            growth = 2.0;
            best.positions.swap(next);
            best.squares = squares;
            improved = true;
            if (converged) return best;
        }
        if (!improved) break;
    }
    return best;
}

}  // namespace

double jointSquares(const BtJointProblem &problem, const std::vector<BtPosition> &positions) {
    double sum = 0.0;
    for (const BtJointTerm &term : problem.terms) {
        const double v = separation(positions[term.first], otherEnd(term, positions)) - term.length;
        sum += term.weight * v * v;
    }
    return sum;
}

std::vector<double> jointLeverages(const BtJointProblem &problem,
                                   const std::vector<BtPosition> &positions,
                                   const std::vector<int> &terms) {
    std::vector<double> leverages(terms.size(), 0.0);
    NormalEquations equations(problem);
    std::vector<double> added;
    if (!equations.ready() || !equations.assemble(positions) ||
        !equations.factor(leverageDamping, added))
        return leverages;
    for (std::size_t t = 0; t < terms.size(); ++t) {
        const BtJointTerm &term = problem.terms[terms[t]];
        const std::vector<double> row = equations.rowOf(term, positions);
        std::vector<double> solved = row;
        if (!equations.solve(solved)) continue;
        double product = 0.0;
        for (std::size_t c = 0; c < row.size(); ++c)
            product += row[c] * solved[c];
        leverages[t] = std::min(1.0, term.weight * product);
    }
    return leverages;
}

BtJointSolution solveJointly(const BtJointProblem &problem,
                             const std::vector<std::vector<BtPosition>> &starts) {
    NormalEquations equations(problem);
    BtJointSolution best{starts[0], jointSquares(problem, starts[0]), 0};
    for (std::size_t s = 0; s < starts.size(); ++s) {
        BtJointSolution solution = solveFrom(equations, problem, starts[s], static_cast<int>(s),
                                             coarseStep, coarseIterations);
        if (solution.squares < best.squares || s == 0) best = std::move(solution);
    }
    return solveFrom(equations, problem, best.positions, best.start, fineStep, maxIterations);
}
