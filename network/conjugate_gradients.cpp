// Conjugate gradients with a block-Jacobi preconditioner: each node's diagonal block factored
// once (Cholesky, at most 3 x 3) and applied by two triangular solves per iteration.
#include "network/conjugate_gradients.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "network/small_cholesky.h"

namespace {

// The Cholesky factors of every node's diagonal block: for a node of n columns, n * n entries
// (row-major lower triangle L with A_node = L L^T; the upper part unused).
struct BlockJacobi {
    std::vector<double> factors;
    std::vector<std::size_t> first;  // per node, its factor's first entry
};

// Factors each node's diagonal block; false when one is not positive definite.
bool factorBlocks(const BtSymmetricMatrix &a, const std::vector<std::int64_t> &nodeStart,
                  BlockJacobi &blocks) {
    const std::size_t nodes = nodeStart.size() - 1;
    blocks.first.resize(nodes + 1);
    blocks.first[0] = 0;
    for (std::size_t k = 0; k < nodes; ++k) {
        const std::int64_t n = nodeStart[k + 1] - nodeStart[k];
        blocks.first[k + 1] = blocks.first[k] + static_cast<std::size_t>(n * n);
    }
    blocks.factors.assign(blocks.first[nodes], 0.0);
    for (std::size_t k = 0; k < nodes; ++k) {
        const std::int64_t c0 = nodeStart[k], n = nodeStart[k + 1] - c0;
        double *l = blocks.factors.data() + blocks.first[k];
        for (std::int64_t j = 0; j < n; ++j)  // column c0 + j holds rows up to it, ascending
            for (std::int64_t e = a.columnStart[c0 + j]; e < a.columnStart[c0 + j + 1]; ++e)
                if (a.rows[e] >= c0) l[j * n + (a.rows[e] - c0)] = a.values[e];  // (j, row)
        if (!smallCholesky(l, static_cast<int>(n))) return false;
    }
    return true;
}

// z = M^-1 r, node by node.
void precondition(const BlockJacobi &blocks, const std::vector<std::int64_t> &nodeStart,
                  const std::vector<double> &r, std::vector<double> &z) {
    const std::size_t nodes = nodeStart.size() - 1;
    for (std::size_t k = 0; k < nodes; ++k) {
        const std::int64_t c0 = nodeStart[k], n = nodeStart[k + 1] - c0;
        const double *l = blocks.factors.data() + blocks.first[k];
        std::copy(r.begin() + c0, r.begin() + c0 + n, z.begin() + c0);
        smallSolve(l, static_cast<int>(n), z.data() + c0);
    }
}

double dot(const std::vector<double> &u, const std::vector<double> &v) {
    double sum = 0.0;
    for (std::size_t i = 0; i < u.size(); ++i)
        sum += u[i] * v[i];
    return sum;
}

}  // namespace

void symmetricProduct(const BtSymmetricMatrix &a, const std::vector<double> &x,
                      std::vector<double> &y) {
    y.assign(static_cast<std::size_t>(a.order), 0.0);
    for (std::int64_t j = 0; j < a.order; ++j) {
        double sum = 0.0;
        for (std::int64_t e = a.columnStart[j]; e < a.columnStart[j + 1]; ++e) {
            const std::int64_t i = a.rows[e];
            sum += a.values[e] * x[i];
            if (i != j) y[i] += a.values[e] * x[j];
        }
        y[j] += sum;
    }
}

BtIterativeSolve solveByConjugateGradients(const BtSymmetricMatrix &a,
                                           const std::vector<std::int64_t> &nodeStart,
                                           const std::vector<double> &b, std::vector<double> &x,
                                           double tolerance, int maxIterations) {
    const std::size_t n = static_cast<std::size_t>(a.order);
    x.assign(n, 0.0);
    BlockJacobi blocks;
    if (!factorBlocks(a, nodeStart, blocks)) return {BtIterativeOutcome::notPositive, 0};
    std::vector<double> r = b, z(n), p(n), q(n);
    precondition(blocks, nodeStart, r, z);
    p = z;
    double rz = dot(r, z);
    const double stop = tolerance * tolerance * rz;
    for (int iteration = 0; iteration < maxIterations; ++iteration) {
        if (!(rz > stop)) return {BtIterativeOutcome::converged, iteration};
        symmetricProduct(a, p, q);
        const double curvature = dot(p, q);
        if (!(curvature > 0.0)) return {BtIterativeOutcome::notPositive, iteration};
        const double step = rz / curvature;
        for (std::size_t i = 0; i < n; ++i) {
            x[i] += step * p[i];
            r[i] -= step * q[i];
        }
        precondition(blocks, nodeStart, r, z);
        const double next = dot(r, z);
        const double beta = next / rz;
        rz = next;
        for (std::size_t i = 0; i < n; ++i)
            p[i] = z[i] + beta * p[i];
    }
    return {rz > stop ? BtIterativeOutcome::iterationLimit : BtIterativeOutcome::converged,
            maxIterations};
}
