// Sparse Cholesky factorization of symmetric positive definite matrices, and the entries of the
// inverse on the factor's pattern (selected inversion).
#ifndef TRILAX_NETWORK_SPARSE_CHOLESKY_H
#define TRILAX_NETWORK_SPARSE_CHOLESKY_H

#include <cstdint>
#include <vector>

// ---- Matrices ----------------------------------------------------------------------------

// A symmetric matrix by its upper triangle in compressed columns: column j holds the rows
// rows[columnStart[j]] to rows[columnStart[j + 1] - 1], ascending, none above j, with the
// matching values. Every diagonal entry must be present. An entry may be held with the value 0:
// it belongs to the pattern all the same.
struct BtSymmetricMatrix {
    std::int64_t order = 0;
    std::vector<std::int64_t> columnStart;  // order + 1 entries
    std::vector<std::int64_t> rows;
    std::vector<double> values;
};

// ---- Factorization -----------------------------------------------------------------------

// What factor() found.
enum class BtFactorOutcome {
    factored,
    notPositive,  // a pivot came out zero or negative: the matrix is not positive definite
    outOfMemory,
};

// The factorization A = L L^T of one matrix (rows and columns ordered to keep L sparse), then
// optionally the selected inversion that overwrites L with the entries of A^-1 on L's pattern.
// Rows and columns are always numbered as in the matrix given; the ordering stays inside. Not
// copyable; it holds the factor until destroyed.
class BtSparseCholesky {
  public:
    BtSparseCholesky();
    ~BtSparseCholesky();
    BtSparseCholesky(const BtSparseCholesky &) = delete;
    BtSparseCholesky &operator=(const BtSparseCholesky &) = delete;

    // Orders the pattern of `matrix` and lays out its factor, without reading the values.
    // With `nodeStart` empty the rows are ordered one by one. Otherwise the rows nodeStart[k]
    // to nodeStart[k + 1] - 1 form node k (the first entry is 0, the last the order): the
    // graph of the nodes is ordered and each node's rows stay together, which is quicker for
    // a matrix made of small dense blocks. False when memory runs out.
    bool analyze(const BtSymmetricMatrix &matrix, const std::vector<std::int64_t> &nodeStart);

    // After analyze(): the bytes factor(), the solves and invert() need at their peak, the
    // matrix given to them not included; the entries the factor stores; and the floating-point
    // operations of factor().
    std::uint64_t predictedBytes() const;
    std::uint64_t factorEntries() const;
    double factorFlops() const;

    // Factors `matrix`, which must have the pattern given to analyze() (the values may differ).
    // It is taken by value and released, once reordered, before the factor's values are
    // allocated: a caller that moves its matrix in never holds both at once.
    BtFactorOutcome factor(BtSymmetricMatrix matrix);

    // After factor(): the pivot of row `row`, the square of L's diagonal entry there. It is the
    // part of A's diagonal entry that the rows ordered before it do not explain; it vanishes
    // against that entry when A is (nearly) singular along a direction ending at this row.
    double pivot(std::int64_t row) const;

    // After factor(): replaces the `count` columns at `columns` (each `order` long, one after
    // another) with A^-1 times them. False when memory runs out.
    bool solve(double *columns, int count) const;

    // After factor(): the vector x = L^-T e_row, in the matrix's numbering, as its nonzero
    // entries (indices ascending). x is zero at every row ordered after `row` and x^T A x = 1;
    // of all such vectors with x[row] given, it is the one A resists least. When pivot(row)
    // vanishes, x is (a multiple of) the direction along which A is singular. The work grows
    // with the rows ordered before `row` that x reaches, not with the whole matrix.
    void pivotDirection(std::int64_t row, std::vector<std::int64_t> &indices,
                        std::vector<double> &values) const;

    // After factor(): overwrites the factor with the entries of A^-1 on its pattern, which holds
    // every entry of A's pattern. Afterwards pivot(), solve() and pivotDirection() no longer
    // apply. False when memory runs out (the factor is then lost).
    bool invert();

    // After invert(): the entry (i, j) of A^-1, for any (i, j) in A's pattern or its mirror.
    // Entries outside the factor's pattern read as 0.
    double inverse(std::int64_t i, std::int64_t j) const;

  private:
    struct State;
    State *state;
};

#endif  // TRILAX_NETWORK_SPARSE_CHOLESKY_H
