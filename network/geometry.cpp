// The eigenproblems go to LAPACK's dsyev (Householder tridiagonalisation and the implicit QL/QR
// iteration), which returns eigenvalues ascending and orthonormal eigenvectors.
#include "network/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

extern "C" {
// Fortran LAPACK; the trailing lengths are the hidden lengths of the character arguments.
void dsyev_(const char *jobz, const char *uplo, const int *n, double *a, const int *lda, double *w,
            double *work, const int *lwork, int *info, std::size_t, std::size_t);
}

namespace {

// dsyev's work space: at least 3n - 1, more lets it block; 64 covers order 6 with room.
constexpr int eigenWork = 64;

}  // namespace

bool symmetricEigen(const double *matrix, int order, double *values, double *vectors) {
    // The symmetric matrix reads the same row-major or column-major, and so does the upper
    // triangle dsyev reads; its column k of eigenvectors is our row k.
    double a[maxEigenOrder * maxEigenOrder], work[eigenWork];
    const int n = order, lwork = eigenWork;
    std::copy(matrix, matrix + n * n, a);
    int info = 0;
    dsyev_(vectors != nullptr ? "V" : "N", "U", &n, a, &n, values, work, &lwork, &info, 1, 1);
    if (info != 0) {  // < 0: an argument is wrong; > 0: the iteration did not converge
        std::fill(values, values + n, std::nan(""));
        if (vectors != nullptr) std::fill(vectors, vectors + n * n, std::nan(""));
        return false;
    }
    if (vectors != nullptr) std::copy(a, a + n * n, vectors);
    return true;
}

void rigidMotionRows(const double relative[3], double rows[3][6]) {
    const double x = relative[0], y = relative[1], z = relative[2];
    const double values[3][6] = {
        {1, 0, 0, 0, z, -y},
        {0, 1, 0, -z, 0, x},
        {0, 0, 1, y, -x, 0},
    };
    std::copy(&values[0][0], &values[0][0] + 18, &rows[0][0]);
}

void addFixedMotionRows(const double relative[3], const FlagSet &fixed, double normal[36]) {
    double rows[3][6];
    rigidMotionRows(relative, rows);
    for (int axis = 0; axis < 3; ++axis) {
        if (!axisFixed(fixed, axis)) continue;
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j)
                normal[i * 6 + j] += rows[axis][i] * rows[axis][j];
    }
}
