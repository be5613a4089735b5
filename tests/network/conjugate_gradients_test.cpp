#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "network/conjugate_gradients.h"
#include "tests/network/dense_reference.h"

namespace {

// A positive definite matrix of nodes of 1 to 3 columns (points with fixed axes have fewer),
// each node joined to a few random others by full random blocks, the diagonal dominating every
// row, held as the sparse upper triangle and as its dense twin.
struct TestMatrix {
    BtSymmetricMatrix sparse;
    DenseMatrix dense;
    std::vector<std::int64_t> nodeStart;
};

TestMatrix randomBlockMatrix(int nodes, int neighbours, double dominance, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::uniform_int_distribution<int> width(1, 3), other(0, nodes - 1);
    TestMatrix m;
    m.nodeStart.push_back(0);
    for (int k = 0; k < nodes; ++k)
        m.nodeStart.push_back(m.nodeStart.back() + width(random));
    const int n = static_cast<int>(m.nodeStart.back());
    m.dense = DenseMatrix(n);
    for (int a = 0; a < nodes; ++a)
        for (int k = 0; k < neighbours; ++k) {
            const int b = other(random);
            for (std::int64_t i = m.nodeStart[a]; i < m.nodeStart[a + 1]; ++i)
                for (std::int64_t j = m.nodeStart[b]; j < m.nodeStart[b + 1]; ++j) {
                    const double v = value(random);
                    m.dense.at(i, j) += v;
                    if (i != j) m.dense.at(j, i) += v;
                }
        }
    for (int i = 0; i < n; ++i) {
        double sum = 0.0;
        for (int j = 0; j < n; ++j)
            if (j != i) sum += std::fabs(m.dense.at(i, j));
        m.dense.at(i, i) = dominance * sum + 0.1;
    }
    m.sparse.order = n;
    m.sparse.columnStart.push_back(0);
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i <= j; ++i)
            if (i == j || m.dense.at(i, j) != 0.0) {
                m.sparse.rows.push_back(i);
                m.sparse.values.push_back(m.dense.at(i, j));
            }
        m.sparse.columnStart.push_back(static_cast<std::int64_t>(m.sparse.rows.size()));
    }
    return m;
}

struct Shape {
    int nodes, neighbours;
    double dominance;  // the diagonal over the row's other entries: near 1, ill-conditioned
    unsigned seed;
};

const Shape shapes[] = {
    {1, 0, 1.0, 1}, {2, 1, 1.0, 2}, {40, 3, 1.5, 3}, {200, 4, 1.05, 4}, {300, 6, 1.01, 5},
};

}  // namespace

TEST(SymmetricProduct, MatchesTheDenseProduct) {
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(testing::Message() << "nodes " << shape.nodes << " seed " << shape.seed);
        const TestMatrix m =
            randomBlockMatrix(shape.nodes, shape.neighbours, shape.dominance, shape.seed);
        const int n = m.dense.order;
        std::mt19937 random(shape.seed + 100);
        std::uniform_real_distribution<double> value(-1.0, 1.0);
        std::vector<double> x(n), y(n, 1e300);
        for (double &v : x)
            v = value(random);
        symmetricProduct(m.sparse, x, y);
        ASSERT_EQ(static_cast<std::size_t>(n), y.size());
        for (int i = 0; i < n; ++i) {
            double expected = 0.0, scale = 0.0;
            for (int j = 0; j < n; ++j) {
                expected += m.dense.at(i, j) * x[j];
                scale += std::fabs(m.dense.at(i, j) * x[j]);
            }
            EXPECT_NEAR(expected, y[i], 1e-14 * scale) << "row " << i;
        }
    }
}

TEST(SolveByConjugateGradients, MatchesTheDenseSolveToItsTolerance) {
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(testing::Message() << "nodes " << shape.nodes << " seed " << shape.seed);
        const TestMatrix m =
            randomBlockMatrix(shape.nodes, shape.neighbours, shape.dominance, shape.seed);
        const int n = m.dense.order;
        std::mt19937 random(shape.seed + 200);
        std::uniform_real_distribution<double> value(-1.0, 1.0);
        std::vector<double> b(n);
        for (double &v : b)
            v = value(random);
        const DenseMatrix inverse = denseInverse(m.dense);
        std::vector<double> expected(n, 0.0);
        double norm = 0.0;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j)
                expected[i] += inverse.at(i, j) * b[j];
            norm = std::max(norm, std::fabs(expected[i]));
        }
        for (double tolerance : {1e-3, 1e-10}) {
            SCOPED_TRACE(testing::Message() << "tolerance " << tolerance);
            std::vector<double> x(3, 1e300);
            const BtIterativeSolve solved =
                solveByConjugateGradients(m.sparse, m.nodeStart, b, x, tolerance, 10 * n);
            EXPECT_EQ(BtIterativeOutcome::converged, solved.outcome);
            ASSERT_EQ(static_cast<std::size_t>(n), x.size());
            // The error is bounded by the relative residual times the condition number, which
            // the dominant diagonal keeps below a few hundred here.
            for (int i = 0; i < n; ++i)
                EXPECT_NEAR(expected[i], x[i], 1e3 * tolerance * norm) << "entry " << i;
        }
    }
}

TEST(SolveByConjugateGradients, NamesAMatrixThatIsNotPositiveDefinite) {
    // Diagonal blocks positive definite, the whole not: [[1, 2], [2, 1]] as two nodes.
    BtSymmetricMatrix a;
    a.order = 2;
    a.columnStart = {0, 1, 3};
    a.rows = {0, 0, 1};
    a.values = {1.0, 2.0, 1.0};
    std::vector<double> x;
    const BtIterativeSolve solved =
        solveByConjugateGradients(a, {0, 1, 2}, {1.0, -1.0}, x, 1e-10, 10);
    EXPECT_EQ(BtIterativeOutcome::notPositive, solved.outcome);
    // A diagonal block that is not positive definite is named before any iteration.
    a.values = {1.0, 2.0, -1.0};
    EXPECT_EQ(BtIterativeOutcome::notPositive,
              solveByConjugateGradients(a, {0, 2}, {1.0, 1.0}, x, 1e-10, 10).outcome);
}
