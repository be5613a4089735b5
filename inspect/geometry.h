// Small dense linear algebra for the network checks: eigenvalues of symmetric matrices.
#ifndef TRILAX_INSPECT_GEOMETRY_H
#define TRILAX_INSPECT_GEOMETRY_H

// ---- Symmetric eigenproblems -------------------------------------------------------------

// The largest order symmetricEigen accepts.
constexpr int maxEigenOrder = 6;

// Eigenvalues of the symmetric `order` x `order` matrix `matrix` (row-major, only read),
// ascending in `values`; row k of `vectors` (row-major, may be null) receives the unit
// eigenvector of values[k]. `order` must lie between 1 and maxEigenOrder. Entries must be
// finite; the results are accurate to a few units of double rounding relative to the largest
// eigenvalue.
void symmetricEigen(const double *matrix, int order, double *values, double *vectors);

#endif  // TRILAX_INSPECT_GEOMETRY_H
