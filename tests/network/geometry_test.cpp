#include <cmath>
#include <gtest/gtest.h>

#include "network/geometry.h"

TEST(SymmetricEigen, GivesAscendingValuesAndUnitVectors) {
    // [[2, 1], [1, 2]] has 1 along (1, -1) and 3 along (1, 1).
    const double pair[4] = {2, 1, 1, 2};
    double values[2] = {-9, -9};
    double vectors[4] = {-9, -9, -9, -9};
    symmetricEigen(pair, 2, values, vectors);
    EXPECT_NEAR(1.0, values[0], 1e-12);
    EXPECT_NEAR(3.0, values[1], 1e-12);
    EXPECT_NEAR(0.0, vectors[0] + vectors[1], 1e-12);
    EXPECT_NEAR(1.0 / std::sqrt(2.0), std::fabs(vectors[0]), 1e-12);
    EXPECT_NEAR(0.0, vectors[2] - vectors[3], 1e-12);
}

TEST(SymmetricEigen, FindsZeroEigenvaluesOfRankDeficientMatrix) {
    // The outer product of (1, 2, 3) with itself, order 3: eigenvalues 0, 0 and 14.
    const double outer[9] = {1, 2, 3, 2, 4, 6, 3, 6, 9};
    double values[3];
    symmetricEigen(outer, 3, values, nullptr);
    EXPECT_NEAR(0.0, values[0], 1e-12);
    EXPECT_NEAR(0.0, values[1], 1e-12);
    EXPECT_NEAR(14.0, values[2], 1e-12);
}

TEST(SymmetricEigen, HandlesOrderSixDiagonal) {
    const double diagonal[36] = {6, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0,
                                 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 1};
    double values[6];
    symmetricEigen(diagonal, 6, values, nullptr);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(k + 1.0, values[k]);
}
