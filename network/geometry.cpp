// Cyclic Jacobi rotations: slow for large matrices, exact enough and simple for order <= 6.
#include "network/geometry.h"

#include <algorithm>
#include <cmath>

void symmetricEigen(const double *matrix, int order, double *values, double *vectors) {
    const int n = order;
    double a[maxEigenOrder][maxEigenOrder];
    double v[maxEigenOrder][maxEigenOrder];
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            a[i][j] = matrix[i * n + j];
            v[i][j] = i == j ? 1.0 : 0.0;
        }
    }
    for (int sweep = 0; sweep < 100; ++sweep) {
        double offDiagonal = 0.0;
        double diagonal = 0.0;
        for (int i = 0; i < n; ++i) {
            diagonal += a[i][i] * a[i][i];
            for (int j = i + 1; j < n; ++j)
                offDiagonal += a[i][j] * a[i][j];
        }
        if (offDiagonal <= 1e-30 * diagonal || offDiagonal == 0.0) break;
        for (int p = 0; p < n; ++p) {
            for (int q = p + 1; q < n; ++q) {
                if (a[p][q] == 0.0) continue;
                // The rotation that zeroes a[p][q], in the stable form.
                const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
                const double t = (theta >= 0.0 ? 1.0 : -1.0) /
                                 (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0);
                const double s = t * c;
                for (int k = 0; k < n; ++k) {
                    const double kp = a[k][p];
                    const double kq = a[k][q];
                    a[k][p] = c * kp - s * kq;
                    a[k][q] = s * kp + c * kq;
                }
                for (int k = 0; k < n; ++k) {
                    const double pk = a[p][k];
                    const double qk = a[q][k];
                    a[p][k] = c * pk - s * qk;
                    a[q][k] = s * pk + c * qk;
                }
                for (int k = 0; k < n; ++k) {
                    const double kp = v[k][p];
                    const double kq = v[k][q];
                    v[k][p] = c * kp - s * kq;
                    v[k][q] = s * kp + c * kq;
                }
            }
        }
    }
    // Selection sort by eigenvalue; column k of v is the vector of a[k][k].
    int sorted[maxEigenOrder];
    for (int i = 0; i < n; ++i)
        sorted[i] = i;
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            if (a[sorted[j]][sorted[j]] < a[sorted[i]][sorted[i]]) {
                const int swap = sorted[i];
                sorted[i] = sorted[j];
                sorted[j] = swap;
            }
        }
    }
    for (int k = 0; k < n; ++k) {
        values[k] = a[sorted[k]][sorted[k]];
        if (vectors == nullptr) continue;
        for (int i = 0; i < n; ++i)
            vectors[k * n + i] = v[i][sorted[k]];
    }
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
