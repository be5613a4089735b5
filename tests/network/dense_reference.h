// Dense reference computations for the tests of the sparse code: plain loops, no library, so
// that they share nothing with what they check.
#ifndef TRILAX_TESTS_INSPECT_DENSE_REFERENCE_H
#define TRILAX_TESTS_INSPECT_DENSE_REFERENCE_H

#include <cmath>
#include <utility>
#include <vector>

// A square matrix, row-major.
struct DenseMatrix {
    int order = 0;
    std::vector<double> entries;

    explicit DenseMatrix(int n = 0) : order(n), entries(static_cast<std::size_t>(n) * n, 0.0) {}
    double &at(int i, int j) { return entries[static_cast<std::size_t>(i) * order + j]; }
    double at(int i, int j) const { return entries[static_cast<std::size_t>(i) * order + j]; }
};

// The lower factor of a positive definite matrix; false when a pivot is not positive.
inline bool denseCholesky(const DenseMatrix &a, DenseMatrix &lower) {
    const int n = a.order;
    lower = DenseMatrix(n);
    for (int j = 0; j < n; ++j) {
        double pivot = a.at(j, j);
        for (int k = 0; k < j; ++k)
            pivot -= lower.at(j, k) * lower.at(j, k);
        if (!(pivot > 0.0)) return false;
        lower.at(j, j) = std::sqrt(pivot);
        for (int i = j + 1; i < n; ++i) {
            double sum = a.at(i, j);
            for (int k = 0; k < j; ++k)
                sum -= lower.at(i, k) * lower.at(j, k);
            lower.at(i, j) = sum / lower.at(j, j);
        }
    }
    return true;
}

// The inverse of a positive definite matrix by its Cholesky factor, one column at a time.
inline DenseMatrix denseInverse(const DenseMatrix &a) {
    const int n = a.order;
    DenseMatrix lower, inverse(n);
    if (!denseCholesky(a, lower)) return inverse;
    std::vector<double> x(n);
    for (int c = 0; c < n; ++c) {
        for (int i = 0; i < n; ++i) {
            double sum = i == c ? 1.0 : 0.0;
            for (int k = 0; k < i; ++k)
                sum -= lower.at(i, k) * x[k];
            x[i] = sum / lower.at(i, i);
        }
        for (int i = n - 1; i >= 0; --i) {
            double sum = x[i];
            for (int k = i + 1; k < n; ++k)
                sum -= lower.at(k, i) * x[k];
            x[i] = sum / lower.at(i, i);
        }
        for (int i = 0; i < n; ++i)
            inverse.at(i, c) = x[i];
    }
    return inverse;
}

// Eigenvalues and eigenvectors (columns of `vectors`) of a symmetric matrix by cyclic Jacobi
// rotations.
inline void denseEigen(const DenseMatrix &a, std::vector<double> &values, DenseMatrix &vectors) {
    const int n = a.order;
    DenseMatrix m = a;
    vectors = DenseMatrix(n);
    for (int i = 0; i < n; ++i)
        vectors.at(i, i) = 1.0;
    for (int sweep = 0; sweep < 100; ++sweep) {
        double off = 0.0, all = 0.0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                all += m.at(i, j) * m.at(i, j);
                if (i != j) off += m.at(i, j) * m.at(i, j);
            }
        if (off <= 1e-32 * all) break;
        for (int p = 0; p < n; ++p) {
            for (int q = p + 1; q < n; ++q) {
                if (m.at(p, q) == 0.0) continue;
                const double theta = (m.at(q, q) - m.at(p, p)) / (2.0 * m.at(p, q));
                const double t =
                    (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
                for (int k = 0; k < n; ++k) {
                    const double kp = m.at(k, p), kq = m.at(k, q);
                    m.at(k, p) = c * kp - s * kq;
                    m.at(k, q) = s * kp + c * kq;
                }
                for (int k = 0; k < n; ++k) {
                    const double pk = m.at(p, k), qk = m.at(q, k);
                    m.at(p, k) = c * pk - s * qk;
                    m.at(q, k) = s * pk + c * qk;
                }
                for (int k = 0; k < n; ++k) {
                    const double kp = vectors.at(k, p), kq = vectors.at(k, q);
                    vectors.at(k, p) = c * kp - s * kq;
                    vectors.at(k, q) = s * kp + c * kq;
                }
            }
        }
    }
    values.resize(n);
    for (int i = 0; i < n; ++i)
        values[i] = m.at(i, i);
}

// The Moore-Penrose inverse of a symmetric positive semidefinite matrix: eigenvalues below
// `relative` times the largest count as zero. `rank` receives the others' number.
inline DenseMatrix densePseudoInverse(const DenseMatrix &a, double relative, int &rank) {
    std::vector<double> values;
    DenseMatrix vectors;
    denseEigen(a, values, vectors);
    double largest = 0.0;
    for (double v : values)
        largest = std::max(largest, std::fabs(v));
    DenseMatrix result(a.order);
    rank = 0;
    for (int k = 0; k < a.order; ++k) {
        if (!(values[k] > relative * largest)) continue;
        ++rank;
        for (int i = 0; i < a.order; ++i)
            for (int j = 0; j < a.order; ++j)
                result.at(i, j) += vectors.at(i, k) * vectors.at(j, k) / values[k];
    }
    return result;
}

#endif  // TRILAX_TESTS_INSPECT_DENSE_REFERENCE_H
