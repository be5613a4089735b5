// Preconditioned conjugate gradients on a sparse symmetric matrix made of small blocks: the
// linear solve of the damped Gauss-Newton driver where a factorization would take too long.
#ifndef TRILAX_NETWORK_CONJUGATE_GRADIENTS_H
#define TRILAX_NETWORK_CONJUGATE_GRADIENTS_H

#include <cstdint>
#include <vector>

#include "network/sparse_cholesky.h"

// ---- Solve -------------------------------------------------------------------------------

// How a solve ended.
enum class BtIterativeOutcome {
    converged,       // the residual fell below the tolerance
    notPositive,     // a direction of zero or negative curvature, or a diagonal block that
                     // is not positive definite: the matrix is not positive definite
    iterationLimit,  // the iterations ran out first; x holds the last iterate
};

struct BtIterativeSolve {
    BtIterativeOutcome outcome;
    int iterations;
};

// Solves A x = b for the symmetric matrix `a` (its upper triangle, as BtSymmetricMatrix holds
// it), the columns nodeStart[k] to nodeStart[k + 1] - 1 forming node k (at most 3 columns, the
// unknowns of one point; the first entry is 0, the last the order), by conjugate gradients
// (Hestenes and Stiefel) preconditioned with the inverse of each node's diagonal block
// (block Jacobi; Saad, "Iterative Methods for Sparse Linear Systems", ch. 10). Starts from x = 0
// and stops when the preconditioned residual norm sqrt(r^T M^-1 r) falls to `tolerance` times its
// start, or after maxIterations. `x` receives the solution, one per column. Deterministic: the
// same input gives the same bits.
BtIterativeSolve solveByConjugateGradients(const BtSymmetricMatrix &a,
                                           const std::vector<std::int64_t> &nodeStart,
                                           const std::vector<double> &b, std::vector<double> &x,
                                           double tolerance, int maxIterations);

// y = A x for the symmetric matrix `a` held by its upper triangle.
void symmetricProduct(const BtSymmetricMatrix &a, const std::vector<double> &x,
                      std::vector<double> &y);

#endif  // TRILAX_NETWORK_CONJUGATE_GRADIENTS_H
